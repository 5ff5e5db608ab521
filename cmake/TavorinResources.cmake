# Data files under Resources/ are embedded as binary data and read through the
# same parsers a user's file goes through.
function(tavorin_link_resources target)
    file(GLOB_RECURSE resources CONFIGURE_DEPENDS
        "${CMAKE_SOURCE_DIR}/Resources/*.json"
        "${CMAKE_SOURCE_DIR}/Resources/*.csv"
        "${CMAKE_SOURCE_DIR}/Resources/*.txt"
        "${CMAKE_SOURCE_DIR}/Resources/*.svg")
    # The embedded parameter lists are a resource set of their own.
    list(FILTER resources EXCLUDE REGEX "/Resources/ParamLists/")
    if(resources)
        # The framework regenerates the data only when the list of files changes;
        # reconfiguring after any edit rewrites that list, so edited files are
        # embedded again.
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${resources})
        juce_add_binary_data(TavorinData NAMESPACE TavorinData HEADER_NAME TavorinData.h SOURCES ${resources})
        target_link_libraries(${target} PRIVATE TavorinData)
        target_compile_definitions(${target} PUBLIC TAVORIN_HAS_DATA=1)
    endif()
    tavorin_link_param_lists(${target})
endfunction()

# The parameter lists embedded in the plug-in, as namespace TavorinParamLists.
# The table keeps the order the files are given in: the byte order of their
# names, with README.txt last.
function(tavorin_link_param_lists target)
    set(list_dir "${CMAKE_SOURCE_DIR}/Resources/ParamLists")
    file(GLOB lists CONFIGURE_DEPENDS "${list_dir}/*.csv" "${list_dir}/*.device.json")
    if(NOT EXISTS "${list_dir}/README.txt" OR NOT lists)
        message(FATAL_ERROR "Resources/ParamLists needs its lists and README.txt")
    endif()
    list(SORT lists COMPARE STRING CASE SENSITIVE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lists} "${list_dir}/README.txt")
    juce_add_binary_data(TavorinParamLists NAMESPACE TavorinParamLists HEADER_NAME TavorinParamLists.h
        SOURCES ${lists} "${list_dir}/README.txt")
    target_link_libraries(${target} PRIVATE TavorinParamLists)
endfunction()

# The Geist and Geist Mono faces come from the npm package "geist" (SIL OFL),
# installed into node_modules by scripts/install-deps.sh; a configure without it
# installs the locked version here. They are embedded with their licence as
# namespace TavorinFonts.
function(tavorin_link_fonts target)
    set(font_root "${CMAKE_SOURCE_DIR}/node_modules/geist")
    set(font_dir "${font_root}/dist/fonts")
    if(NOT EXISTS "${font_dir}/geist-sans/Geist-Regular.ttf")
        find_program(TAVORIN_NPM npm)
        if(NOT TAVORIN_NPM)
            message(FATAL_ERROR "The Geist fonts are missing and npm was not found: run scripts/install-deps.sh")
        endif()
        execute_process(COMMAND "${TAVORIN_NPM}" ci --ignore-scripts
                        WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
                        RESULT_VARIABLE npm_result)
        if(NOT npm_result EQUAL 0 OR NOT EXISTS "${font_dir}/geist-sans/Geist-Regular.ttf")
            message(FATAL_ERROR "npm ci did not install the Geist fonts (see package.json)")
        endif()
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/package-lock.json")
    juce_add_binary_data(TavorinFonts NAMESPACE TavorinFonts HEADER_NAME TavorinFonts.h SOURCES
        "${font_dir}/geist-sans/Geist-Regular.ttf"
        "${font_dir}/geist-sans/Geist-Medium.ttf"
        "${font_dir}/geist-sans/Geist-SemiBold.ttf"
        "${font_dir}/geist-sans/Geist-Bold.ttf"
        "${font_dir}/geist-mono/GeistMono-Regular.ttf"
        "${font_dir}/geist-mono/GeistMono-Medium.ttf"
        "${font_root}/LICENSE.txt")
    target_link_libraries(${target} PRIVATE TavorinFonts)
endfunction()
