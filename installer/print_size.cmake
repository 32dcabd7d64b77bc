# cmake -DFILE=<exe> -DLIMIT_KB=<n> -P print_size.cmake
file(SIZE ${FILE} bytes)
math(EXPR kb "(${bytes} + 1023) / 1024")
get_filename_component(name ${FILE} NAME)
if(kb GREATER LIMIT_KB)
    message(WARNING "${name}: ${bytes} bytes (${kb} KB), above the ${LIMIT_KB} KB target")
else()
    message(STATUS "${name}: ${bytes} bytes (${kb} KB), target at most ${LIMIT_KB} KB")
endif()
