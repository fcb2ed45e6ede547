#pragma once

#include <string>

/** Prints one line per check and the totals: the host's whole report. */
class CheckList final
{
public:
    explicit CheckList (std::string platformName);

    /** Records one check; the detail is printed when it fails. Returns the condition. */
    bool check (bool condition, const std::string& name, const std::string& detail = {});
    /** Prints a line of information that is no check. */
    void note (const std::string& text);

    /** Prints the totals; true when no check failed. */
    bool finish();

private:
    std::string platform;
    int passed = 0;
    int failed = 0;
};
