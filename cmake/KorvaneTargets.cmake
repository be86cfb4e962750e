# Build helpers shared by every folder.
#
# JUCE's module targets are interface libraries that compile their sources into
# each consumer. Our own libraries therefore only see JUCE's headers and
# configuration (kvn_juce_headers); the module sources are compiled once into
# the VST3 module and once into kvn_juce_runtime, which test executables, the
# command-line host and benchmarks link. Both copies use the same configuration.

set(KVN_JUCE_DEFINITIONS
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    DONT_SET_USING_JUCE_NAMESPACE=1
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)

set(KVN_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_audio_basics juce_audio_formats
    juce_audio_processors juce_graphics juce_gui_basics juce_gui_extra juce_audio_utils
    juce_audio_devices juce_dsp)

set(KVN_WARNINGS -Wall -Wextra)

# Headers and configuration of JUCE, without its sources.
add_library(kvn_juce_headers INTERFACE)
target_include_directories(kvn_juce_headers SYSTEM INTERFACE "${JUCE_MODULES_DIR}")
target_compile_definitions(kvn_juce_headers INTERFACE ${KVN_JUCE_DEFINITIONS})
foreach(module IN LISTS KVN_JUCE_MODULES)
    target_compile_definitions(kvn_juce_headers INTERFACE JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()

# One compiled copy of JUCE for everything that is not the VST3 module. It can
# host VST3 modules, so tests load the built module through JUCE's own hosting.
add_library(kvn_juce_runtime STATIC)
set_target_properties(kvn_juce_runtime PROPERTIES CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF)
foreach(module IN LISTS KVN_JUCE_MODULES)
    target_link_libraries(kvn_juce_runtime PRIVATE juce::${module})
endforeach()
target_compile_definitions(kvn_juce_runtime PRIVATE ${KVN_JUCE_DEFINITIONS} PUBLIC JUCE_PLUGINHOST_VST3=1)
target_link_libraries(kvn_juce_runtime PUBLIC kvn_juce_headers juce::pkgconfig_JUCE_IMG_LINUX_DEPS Threads::Threads ${CMAKE_DL_LIBS})

# A library that uses JUCE needs JUCE's compiled code wherever it is finally
# linked: the runtime above, except in the VST3 module, which carries its own
# copy (targets marked KVN_JUCE_IN_MODULE). Declaring it here, on the headers
# target, lets the linker order the runtime after every library that needs it.
target_link_libraries(kvn_juce_headers INTERFACE
    "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:KVN_JUCE_IN_MODULE>>>:$<LINK_ONLY:kvn_juce_runtime>>")

# kvn_library(name SOURCES ... [DEPS ...] [JUCE])
#   A static library of our own code. JUCE adds JUCE's headers (not its sources).
function(kvn_library name)
    cmake_parse_arguments(ARG "JUCE" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_compile_options(${name} PRIVATE ${KVN_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
    if(ARG_JUCE)
        target_link_libraries(${name} PUBLIC kvn_juce_headers)
    endif()
endfunction()

# kvn_test(prefix SOURCES ... [DEPS ...] [JUCE] [OWN_MAIN])
#   One GoogleTest executable per library, registered with ctest under
#   "<prefix>.<Suite>.<Test>". JUCE links the compiled JUCE runtime; OWN_MAIN
#   leaves out gtest_main for tests that bring a main of their own (for
#   example one that starts JUCE's message manager).
function(kvn_test prefix)
    cmake_parse_arguments(ARG "JUCE;OWN_MAIN" "" "SOURCES;DEPS" ${ARGN})
    string(REPLACE "." "_" exe "${prefix}")
    set(exe "test_${exe}")
    add_executable(${exe} ${ARG_SOURCES})
    target_include_directories(${exe} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
    target_compile_options(${exe} PRIVATE ${KVN_WARNINGS})
    target_link_libraries(${exe} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
    if(ARG_JUCE)
        target_link_libraries(${exe} PRIVATE kvn_juce_runtime)
    endif()
    if(NOT ARG_OWN_MAIN)
        target_link_libraries(${exe} PRIVATE GTest::gtest_main)
    endif()
    gtest_discover_tests(${exe} TEST_PREFIX "${prefix}." DISCOVERY_MODE PRE_TEST
                         PROPERTIES ENVIRONMENT "KVN_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# kvn_add_subdirectories_that_exist(dir ...)
#   Folders are added as they get code, so later work needs no edit here.
function(kvn_add_subdirectories_that_exist)
    foreach(dir IN LISTS ARGN)
        if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
            add_subdirectory(${dir})
        endif()
    endforeach()
endfunction()
