# Direct3D 12 programs assembled by our own shader-model-4/5 assembler at
# build time and embedded in a target as byte arrays: each programs/NAME.dxasm
# of the calling folder becomes NAME.inc, holding kDxbc<NAME>.
function(gannet_dxbc_programs target)
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/dxbc-programs")
    set(outputs "")
    foreach(program ${ARGN})
        set(source "${CMAKE_CURRENT_SOURCE_DIR}/programs/${program}.dxasm")
        set(output "${dir}/${program}.inc")
        add_custom_command(OUTPUT "${output}"
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}"
            COMMAND dxbc_embed "kDxbc${program}" "${source}" "${output}"
            DEPENDS dxbc_embed "${source}" COMMENT "Assembling the Direct3D 12 program ${program}")
        list(APPEND outputs "${output}")
    endforeach()
    target_sources(${target} PRIVATE ${outputs})
    target_include_directories(${target} PRIVATE "${dir}")
endfunction()
