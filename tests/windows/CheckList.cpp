/*
 * Counts passed and failed checks and prints each result, note and the final totals to stdout. It
 * flushes after every line so each result appears before the next step runs.
 */
#include "CheckList.h"

#include <cstdio>
#include <utility>

CheckList::CheckList (std::string platformName) : platform (std::move (platformName)) {}

bool CheckList::check (bool condition, const std::string& name, const std::string& detail)
{
    if (condition)
    {
        ++passed;
        std::printf ("ok    %s\n", name.c_str());
    }
    else
    {
        ++failed;
        std::printf ("FAIL  %s%s%s\n", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    }

    std::fflush (stdout);
    return condition;
}

void CheckList::note (const std::string& text)
{
    std::printf ("      %s\n", text.c_str());
    std::fflush (stdout);
}

bool CheckList::finish()
{
    std::printf ("%s VST3 host checks: %d passed, %d failed\n", platform.c_str(), passed, failed);
    std::fflush (stdout);
    // The totals are printed whatever the outcome. Only the return value reports failure.
    return failed == 0;
}
