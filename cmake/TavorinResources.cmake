# Data files under Resources/ are embedded as binary data and read through the
# same parsers a user's file goes through.
function(tavorin_link_resources target)
    file(GLOB_RECURSE resources CONFIGURE_DEPENDS
        "${CMAKE_SOURCE_DIR}/Resources/*.json"
        "${CMAKE_SOURCE_DIR}/Resources/*.csv"
        "${CMAKE_SOURCE_DIR}/Resources/*.txt"
        "${CMAKE_SOURCE_DIR}/Resources/*.svg")
    if(resources)
        juce_add_binary_data(TavorinData NAMESPACE TavorinData HEADER_NAME TavorinData.h SOURCES ${resources})
        target_link_libraries(${target} PRIVATE TavorinData)
        target_compile_definitions(${target} PUBLIC TAVORIN_HAS_DATA=1)
    endif()
endfunction()
