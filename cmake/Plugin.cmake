# The JUCE side: one shared-code static library (the JUCE modules and our
# processor and editor, compiled once), the VST3 bundle built from it, the
# processor tests linked against it, and the host test with its own hosting
# build of the modules.

find_package (JUCE 7.0.5 CONFIG REQUIRED)
find_package (PkgConfig REQUIRED)
# The state and preset readers parse outside XML with expat.
find_package (EXPAT REQUIRED)

# Debian's JUCE strips the bundled codecs; take them from the system.
pkg_check_modules (OZL_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    libpng libjpeg zlib flac vorbis vorbisfile vorbisenc ogg)

set (OZL_JUCE_DEFINITIONS
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

juce_add_plugin (OzrasLimiter
    PRODUCT_NAME "Ozra's Limiter"
    COMPANY_NAME "Quillfen"
    PLUGIN_MANUFACTURER_CODE Qlfn
    PLUGIN_CODE Ozlt
    VERSION 0.1.0
    FORMATS VST3
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Fx Dynamics Mastering
    COPY_PLUGIN_AFTER_BUILD FALSE)

file (GLOB OZL_PLUGIN_SOURCES CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/plugin/*.cpp"
    "${PROJECT_SOURCE_DIR}/editor/*.cpp")
target_sources (OzrasLimiter PRIVATE ${OZL_PLUGIN_SOURCES})
target_include_directories (OzrasLimiter PUBLIC
    "${PROJECT_SOURCE_DIR}/plugin"
    "${PROJECT_SOURCE_DIR}/editor")

file (GLOB OZL_RESOURCE_FILES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/resources/*.png")
if (OZL_RESOURCE_FILES)
    juce_add_binary_data (ozl_resources HEADER_NAME BinaryData.h NAMESPACE BinaryData SOURCES ${OZL_RESOURCE_FILES})
    set_target_properties (ozl_resources PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_libraries (OzrasLimiter PUBLIC ozl_resources)
endif ()

target_compile_definitions (OzrasLimiter PUBLIC ${OZL_JUCE_DEFINITIONS})
target_link_libraries (OzrasLimiter
    PRIVATE
        juce::juce_audio_processors
        juce::juce_gui_basics
        juce::juce_recommended_warning_flags
        EXPAT::EXPAT
    PUBLIC
        ozl_engine
        PkgConfig::OZL_SYSTEM_LIBS
        juce::juce_recommended_config_flags)
# GCC 12 reports a false dangling pointer inside JUCE's listener lists.
target_compile_options (OzrasLimiter PRIVATE -Wno-dangling-pointer)

# Tests link the shared-code library instead of compiling the modules again;
# they see its include paths and definitions (JucePluginDefines.h included).
function (ozl_use_plugin_code target)
    target_link_libraries (${target} PRIVATE OzrasLimiter)
    target_include_directories (${target} PRIVATE
        $<TARGET_PROPERTY:OzrasLimiter,INCLUDE_DIRECTORIES>)
    target_compile_definitions (${target} PRIVATE
        $<TARGET_PROPERTY:OzrasLimiter,COMPILE_DEFINITIONS>)
endfunction ()

file (GLOB OZL_PLUGIN_TEST_SOURCES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/plugin/*.cpp")
if (OZL_PLUGIN_TEST_SOURCES)
    add_executable (ozl_plugin_tests ${OZL_PLUGIN_TEST_SOURCES})
    ozl_use_plugin_code (ozl_plugin_tests)
    target_link_libraries (ozl_plugin_tests PRIVATE GTest::gtest)
    gtest_discover_tests (ozl_plugin_tests DISCOVERY_TIMEOUT 120 PROPERTIES LABELS plugin)
endif ()

# The processor's audio road may neither allocate nor lock: this binary
# interposes malloc and pthread_mutex_lock, so it stands apart from the others.
file (GLOB OZL_REALTIME_TEST_SOURCES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/realtime/*.cpp")
if (OZL_REALTIME_TEST_SOURCES AND NOT OZL_SANITIZE)
    add_executable (ozl_realtime_tests ${OZL_REALTIME_TEST_SOURCES})
    ozl_use_plugin_code (ozl_realtime_tests)
    target_link_libraries (ozl_realtime_tests PRIVATE ozl_realtime_probe GTest::gtest)
    gtest_discover_tests (ozl_realtime_tests DISCOVERY_TIMEOUT 120 PROPERTIES LABELS plugin)
endif ()

# The host test loads the built bundle through JUCE's own VST3 hosting, as a
# DAW would; hosting needs its own build of the processor module.
juce_add_console_app (ozl_host_test PRODUCT_NAME "ozl_host_test")
file (GLOB OZL_HOST_TEST_SOURCES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/host/*.cpp")
target_sources (ozl_host_test PRIVATE ${OZL_HOST_TEST_SOURCES})
target_include_directories (ozl_host_test PRIVATE
    "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
target_compile_definitions (ozl_host_test PRIVATE
    JUCE_PLUGINHOST_VST3=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_MODAL_LOOPS_PERMITTED=0)
# The bundle's name holds an apostrophe: pass its path through a generated
# header rather than the compiler's command line.
file (GENERATE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/generated/OzlBundlePath.h"
    CONTENT "#pragma once\n#define OZL_VST3_BINARY R\"ozl($<TARGET_FILE:OzrasLimiter_VST3>)ozl\"\n")
target_include_directories (ozl_host_test PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/generated")
target_link_libraries (ozl_host_test PRIVATE
    juce::juce_audio_processors
    juce::juce_recommended_config_flags
    PkgConfig::OZL_SYSTEM_LIBS
    GTest::gtest)
add_dependencies (ozl_host_test OzrasLimiter_VST3)
gtest_discover_tests (ozl_host_test DISCOVERY_TIMEOUT 120 TEST_FILTER "-HostedEditor.*" PROPERTIES LABELS host)

# The hosted editor is a native X11 child window: its tests read it back from
# the X server and save the shots under the build tree.
pkg_check_modules (OZL_X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules (OZL_XCOMPOSITE REQUIRED IMPORTED_TARGET xcomposite)
# The X server's RECORD extension counts what the plug-in paints into its window.
pkg_check_modules (OZL_XTST REQUIRED IMPORTED_TARGET xtst)
target_link_libraries (ozl_host_test PRIVATE PkgConfig::OZL_X11 PkgConfig::OZL_XCOMPOSITE PkgConfig::OZL_XTST)
target_compile_definitions (ozl_host_test PRIVATE OZL_HOST_SHOT_DIR="${CMAKE_BINARY_DIR}/host-shots")
# Their windows share one screen and the shots are read from it: one at a time.
gtest_discover_tests (ozl_host_test DISCOVERY_TIMEOUT 120 TEST_FILTER "HostedEditor.*" TEST_LIST OZL_HOST_EDITOR_TESTS
    PROPERTIES LABELS host RESOURCE_LOCK ozl_x_screen)

# The editor's tests render widgets and views offscreen (under xvfb-run where
# there is no display) and save each rendering as a PNG under the build tree.
file (GLOB OZL_EDITOR_TEST_SOURCES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/editor/*.cpp")
if (OZL_EDITOR_TEST_SOURCES)
    add_executable (ozl_editor_tests ${OZL_EDITOR_TEST_SOURCES})
    ozl_use_plugin_code (ozl_editor_tests)
    # The dialog tests open windows on a bare X server, prepared as the host tests do.
    target_link_libraries (ozl_editor_tests PRIVATE GTest::gtest PkgConfig::OZL_X11)
    target_compile_definitions (ozl_editor_tests PRIVATE
        OZL_EDITOR_SHOT_DIR="${CMAKE_BINARY_DIR}/editor-shots")
    gtest_discover_tests (ozl_editor_tests DISCOVERY_TIMEOUT 120 PROPERTIES LABELS editor)
endif ()

# Editor benchmarks need the shared code above, so they are built only with the plug-in.
if (OZL_WITH_BENCH)
    add_subdirectory ("${PROJECT_SOURCE_DIR}/bench/editor" "${CMAKE_BINARY_DIR}/bench/editor")
endif ()
