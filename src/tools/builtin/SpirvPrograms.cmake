# Vulkan programs compiled from our own GLSL by glslangValidator at build
# time, checked by spirv-val and embedded in a target as byte arrays: each
# shaders/NAME.STAGE of the calling folder becomes NAME.STAGE.inc, holding
# kSpirv<Name><Stage>. Files of shaders/ ending in .glsl are the stages'
# shared includes.
find_program(GANNET_GLSLANG glslangValidator REQUIRED)
find_program(GANNET_SPIRV_VAL spirv-val REQUIRED)
set(GANNET_EMBED_SPIRV_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/EmbedSpirv.cmake")

function(gannet_spirv_programs target)
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/spirv")
    file(GLOB includes "${CMAKE_CURRENT_SOURCE_DIR}/shaders/*.glsl")
    set(outputs "")
    foreach(shader ${ARGN})
        string(REGEX MATCH "^[a-z]+" stem "${shader}")
        string(REGEX MATCH "[a-z]+$" stage "${shader}")
        string(SUBSTRING "${stem}" 0 1 first)
        string(SUBSTRING "${stem}" 1 -1 rest)
        string(SUBSTRING "${stage}" 0 1 stageFirst)
        string(SUBSTRING "${stage}" 1 -1 stageRest)
        string(TOUPPER "${first}" first)
        string(TOUPPER "${stageFirst}" stageFirst)
        set(source "${CMAKE_CURRENT_SOURCE_DIR}/shaders/${shader}")
        set(module "${dir}/${shader}.spv")
        set(output "${dir}/${shader}.inc")
        add_custom_command(OUTPUT "${output}"
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}"
            COMMAND "${GANNET_GLSLANG}" --quiet -V -o "${module}" "${source}"
            COMMAND "${GANNET_SPIRV_VAL}" "${module}"
            COMMAND "${CMAKE_COMMAND}" -DINPUT=${module} -DOUTPUT=${output} -DNAME=kSpirv${first}${rest}${stageFirst}${stageRest}
                    -P "${GANNET_EMBED_SPIRV_SCRIPT}"
            DEPENDS "${source}" ${includes} "${GANNET_EMBED_SPIRV_SCRIPT}"
            COMMENT "Compiling the Vulkan shader ${shader}")
        list(APPEND outputs "${output}")
    endforeach()
    target_sources(${target} PRIVATE ${outputs})
    target_include_directories(${target} PRIVATE "${dir}")
endfunction()
