# The OpenGL loader (glad 2), generated into the build tree: OpenGL 4.1 core
# with GL_KHR_debug. `--reproducible` keeps the generator offline.
if(NOT TARGET glad)
    find_program(GLAD_EXECUTABLE glad PATHS /usr/bin REQUIRED)
    set(GLAD_DIR ${PROJECT_BINARY_DIR}/glad)
    set(GLAD_OUTPUTS
        ${GLAD_DIR}/include/glad/gl.h
        ${GLAD_DIR}/include/KHR/khrplatform.h
        ${GLAD_DIR}/src/gl.c)
    add_custom_command(
        OUTPUT ${GLAD_OUTPUTS}
        COMMAND ${GLAD_EXECUTABLE} --quiet --reproducible --api gl:core=4.1
                --extensions GL_KHR_debug --out-path ${GLAD_DIR} c
        COMMENT "Generating the OpenGL loader"
        VERBATIM)
    add_library(glad STATIC ${GLAD_OUTPUTS})
    target_include_directories(glad SYSTEM PUBLIC ${GLAD_DIR}/include)
    target_link_libraries(glad PUBLIC ${CMAKE_DL_LIBS})
endif()
