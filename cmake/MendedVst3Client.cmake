# The framework's VST3 client, compiled from a copy with a few mends.
#
# The client is where a host's input first arrives, and it offers no hook
# before it reads it:
#  - setState: the client takes its private section off the end of the state
#    by the 64-bit size written there, without checking that the size fits, and
#    reads the section as a value tree that trusts every count in it; one
#    damaged byte in a project file makes it read outside the state. The mended
#    client first asks isReadableHostState (source/processor/StateChecks.h) and
#    leaves everything as it was when the state cannot be read.
#  - parameter values: a normalized value from the host that is not a number is
#    stored as it is, by the edit controller's parameters and by the process
#    call's parameter changes, and the engine then computes with it. The mended
#    client counts it as 0, like any other value that is not a number, for every
#    parameter and the host bypass alike.
#
# Patching a copy at configure time, rather than keeping a copy of the client in
# the tree, keeps everything else of the framework's client as the installed
# framework has it, on Linux and in the Windows build alike. Every mend replaces
# one exact piece of the framework's source: configuring stops when a piece is
# not found exactly once, so a framework whose client reads states otherwise is
# not built before someone has looked at it.

# Writes a generated file only when its text changed, so that configuring again
# rebuilds nothing.
function(lumetta_write_if_changed path text)
    file(WRITE "${path}.new" "${text}")
    file(COPY_FILE "${path}.new" "${path}" ONLY_IF_DIFFERENT)
    file(REMOVE "${path}.new")
endfunction()

function(lumetta_mend text_variable original replacement)
    set(text "${${text_variable}}")
    string(FIND "${text}" "${original}" first)
    string(FIND "${text}" "${original}" last REVERSE)

    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR
            "The framework's VST3 client no longer matches the piece that a mend replaces:\n${original}\n"
            "Check cmake/MendedVst3Client.cmake against this framework version.")
    endif()

    string(REPLACE "${original}" "${replacement}" text "${text}")
    set(${text_variable} "${text}" PARENT_SCOPE)
endfunction()

# Makes plugin_target's VST3 client the mended copy.
function(lumetta_use_mended_vst3_client plugin_target)
    set(client_target juce_audio_plugin_client_VST3)
    get_target_property(client_sources ${client_target} INTERFACE_SOURCES)

    set(client_entry "")
    foreach(source IN LISTS client_sources)
        if(source MATCHES "/juce_audio_plugin_client_VST3\\.cpp$")
            set(client_entry "${source}")
        endif()
    endforeach()

    if(NOT client_entry)
        message(FATAL_ERROR "The framework's VST3 client source was not found among ${client_target}'s sources")
    endif()

    get_filename_component(client_dir "${client_entry}" DIRECTORY)
    set(wrapper "${client_dir}/VST3/juce_VST3_Wrapper.cpp")
    file(READ "${wrapper}" text)

    lumetta_mend(text
"    void setStateInformation (const void* data, int sizeAsInt)
    {
        bool unusedState = false;"
"    void setStateInformation (const void* data, int sizeAsInt)
    {
        if (! ::isReadableHostState (data, sizeAsInt))
            return;

        bool unusedState = false;")

    lumetta_mend(text
"static void setValueAndNotifyIfChanged (AudioProcessorParameter& param, float newValue)
{
    if (param.getValue() == newValue)"
"static void setValueAndNotifyIfChanged (AudioProcessorParameter& param, float newValue)
{
    newValue = std::isnan (newValue) ? 0.0f : jlimit (0.0f, 1.0f, newValue);

    if (param.getValue() == newValue)")

    lumetta_mend(text
"        bool setNormalized (Vst::ParamValue v) override
        {
            v = jlimit (0.0, 1.0, v);"
"        bool setNormalized (Vst::ParamValue v) override
        {
            v = std::isnan (v) ? 0.0 : jlimit (0.0, 1.0, v);")

    set(mended_dir "${CMAKE_BINARY_DIR}/mended-vst3-client")
    file(MAKE_DIRECTORY "${mended_dir}/VST3")
    lumetta_write_if_changed("${mended_dir}/VST3/juce_VST3_Wrapper.cpp"
        "// Made by cmake/MendedVst3Client.cmake from ${wrapper}: see there.\nbool isReadableHostState (const void* data, int sizeInBytes);\n\n${text}")

    file(READ "${client_entry}" entry_text)
    lumetta_mend(entry_text "#include \"VST3/juce_VST3_Wrapper.cpp\"" "#include \"VST3/juce_VST3_Wrapper.cpp\" // the mended copy beside this file")
    lumetta_write_if_changed("${mended_dir}/juce_audio_plugin_client_VST3.cpp" "${entry_text}")

    list(TRANSFORM client_sources REPLACE ".*/juce_audio_plugin_client_VST3\\.cpp$" "${mended_dir}/juce_audio_plugin_client_VST3.cpp")
    set_target_properties(${client_target} PROPERTIES INTERFACE_SOURCES "${client_sources}")

    # The copy's includes relative to its own folder ("../utility/...") find the
    # framework's files from here.
    target_include_directories(${plugin_target} PRIVATE "${client_dir}/VST3")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${wrapper}" "${client_entry}")
endfunction()
