# Turns asset files into C++ initialisers at build time, with nothing but CMake.
#
# Included from a CMakeLists.txt it defines
#   qmk_embed(OUT_VAR DIR <output dir> [TEXT files...] [BINARY files...])
# which adds one build rule per file and puts the generated file names into OUT_VAR, to be
# listed among the sources of the target that includes them (so the rules run first).
#   TEXT   -> <name>.inc holding one string literal made of \x escapes (adjacent literals,
#             one per line), usable as  std::string_view v = #include ... ;
#   BINARY -> <name>.inc holding the comma-separated bytes, for an array initialiser.
#
# Run as a script (cmake -DINPUT=.. -DOUTPUT=.. -DMODE=TEXT|BINARY -P qmk_embed.cmake) it
# converts one file. Every byte is escaped, so UTF-8 texts, quotes and backslashes in the
# assets need no care.

if(CMAKE_SCRIPT_MODE_FILE)
    file(READ "${INPUT}" hex HEX)
    # 32 bytes per line keeps the generated file readable in a diff or a debugger.
    string(REGEX REPLACE "(................................................................)"
                         "\\1\n" hex "${hex}")
    if(MODE STREQUAL "TEXT")
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" body "${hex}")
        string(REGEX REPLACE "\n$" "" body "${body}")
        string(REPLACE "\n" "\"\n\"" body "${body}")
        set(body "\"${body}\"\n")
    else()
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
        set(body "${body}\n")
    endif()
    file(WRITE "${OUTPUT}.tmp" "${body}")
    file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
    file(REMOVE "${OUTPUT}.tmp")
    return()
endif()

set(QMK_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(qmk_embed out_var)
    cmake_parse_arguments(ARG "" "DIR" "TEXT;BINARY" ${ARGN})
    set(outputs)
    foreach(mode TEXT BINARY)
        foreach(file ${ARG_${mode}})
            get_filename_component(abs ${file} ABSOLUTE)
            get_filename_component(name ${file} NAME)
            string(MAKE_C_IDENTIFIER ${name} id)
            set(out ${ARG_DIR}/${id}.inc)
            add_custom_command(
                OUTPUT ${out}
                COMMAND ${CMAKE_COMMAND} -DINPUT=${abs} -DOUTPUT=${out} -DMODE=${mode}
                        -P ${QMK_EMBED_SCRIPT}
                DEPENDS ${abs} ${QMK_EMBED_SCRIPT}
                COMMENT "Embedding ${name}"
                VERBATIM)
            list(APPEND outputs ${out})
        endforeach()
    endforeach()
    set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()
