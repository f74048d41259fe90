# Direct3D 12 programs assembled by our own shader-model-4/5 assembler at
# build time and embedded in a target as byte arrays: each programs/NAME.dxasm
# of the calling folder becomes NAME.inc, holding kDxbc<NAME>. A program
# made of shared pieces lists them, in order, in gannet_dxbc_pieces_<NAME>
# (each programs/PIECE.dxasm) instead of having a text of its own.
function(gannet_dxbc_programs target)
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/dxbc-programs")
    set(outputs "")
    foreach(program ${ARGN})
        set(sources "${CMAKE_CURRENT_SOURCE_DIR}/programs/${program}.dxasm")
        if(DEFINED gannet_dxbc_pieces_${program})
            set(sources "")
            foreach(piece ${gannet_dxbc_pieces_${program}})
                list(APPEND sources "${CMAKE_CURRENT_SOURCE_DIR}/programs/${piece}.dxasm")
            endforeach()
        endif()
        set(output "${dir}/${program}.inc")
        add_custom_command(OUTPUT "${output}"
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}"
            COMMAND dxbc_embed "kDxbc${program}" ${sources} "${output}"
            DEPENDS dxbc_embed ${sources} COMMENT "Assembling the Direct3D 12 program ${program}")
        list(APPEND outputs "${output}")
    endforeach()
    target_sources(${target} PRIVATE ${outputs})
    target_include_directories(${target} PRIVATE "${dir}")
endfunction()
