# Starts the built standalone app without a display: it must say that it needs
# one and end with an error, not crash. Run by ctest with -DAPP=<app> -DHOME_DIR=<folder>.
file(MAKE_DIRECTORY "${HOME_DIR}")
execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY "HOME=${HOME_DIR}" "${APP}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    TIMEOUT 60)

if(NOT result STREQUAL "1")
    message(FATAL_ERROR "expected exit code 1 without a display, got \"${result}\"\n${output}${errors}")
endif()
if(NOT errors MATCHES "Tavorin needs a display to show its window, and DISPLAY is not set\\.")
    message(FATAL_ERROR "the app did not say it needs a display:\n${output}${errors}")
endif()
