# The interface faces: Inter (regular, weight 400, and semi-bold, weight 600)
# from Debian's fonts-inter, compiled into the window library so that the
# window draws the same letters on every machine. Licence: LICENSE-Inter.txt
# beside this file (SIL Open Font License 1.1).
set(KVN_INTER_DIR "/usr/share/fonts/opentype/inter" CACHE PATH "Folder of the Inter font files (Debian fonts-inter)")
set(KVN_EMBEDDED_FONT_SOURCES "")
foreach(face IN ITEMS Regular SemiBold)
    set(input "${KVN_INTER_DIR}/Inter-${face}.otf")
    set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded/Inter${face}.cpp")
    set(depends "${CMAKE_CURRENT_LIST_DIR}/EmbedFile.cmake")
    if(EXISTS "${input}")
        list(APPEND depends "${input}")
    else()
        message(WARNING "Inter-${face}.otf not found in ${KVN_INTER_DIR} (install fonts-inter): the window falls back to the system face")
    endif()
    add_custom_command(OUTPUT "${output}"
        COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=inter${face}
                -P "${CMAKE_CURRENT_LIST_DIR}/EmbedFile.cmake"
        DEPENDS ${depends}
        COMMENT "Embedding Inter-${face}.otf"
        VERBATIM)
    list(APPEND KVN_EMBEDDED_FONT_SOURCES "${output}")
endforeach()
