# Writes the header of build settings from src/platform/BuildSettings.h.in.
#
# Each value is written as a brace-initialised array of char literals, one '\xNN' per byte and a
# closing '\0', so that any bytes CMake can hold (quotes, backslashes, semicolons, '@', '${}',
# control characters, UTF-8) reach the program exactly as configured, with nothing to escape.

cmake_path(SET TRELVIX_BUILD_SETTINGS_TEMPLATE NORMALIZE
    "${CMAKE_CURRENT_LIST_DIR}/../src/platform/BuildSettings.h.in")

# trelvix_char_array_initializer(<out-var> <value>)
# Sets <out-var> to the initialiser list of a NUL-terminated char array holding <value>.
function(trelvix_char_array_initializer out_var value)
    string(HEX "${value}" hex)
    string(REGEX REPLACE "(..)" "'\\\\x\\1', " chars "${hex}")
    set(${out_var} "{${chars}'\\0'}" PARENT_SCOPE)
endfunction()

# trelvix_configure_build_settings(<output> <namespace> <site host> <link address> <settings key>)
# Writes the header <output> declaring namespace <namespace> with the three settings. Pass the
# values as quoted arguments ("${VAR}") so that semicolons in them stay part of the value.
function(trelvix_configure_build_settings output namespace site_host link_address settings_key)
    set(TRELVIX_BUILD_SETTINGS_NAMESPACE "${namespace}")
    trelvix_char_array_initializer(TRELVIX_SITE_HOST_CHARS "${site_host}")
    trelvix_char_array_initializer(TRELVIX_LINK_ADDRESS_CHARS "${link_address}")
    trelvix_char_array_initializer(TRELVIX_SETTINGS_KEY_CHARS "${settings_key}")
    configure_file("${TRELVIX_BUILD_SETTINGS_TEMPLATE}" "${output}" @ONLY)
endfunction()
