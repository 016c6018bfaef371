# The explorer's resource libraries, made with windres: QvYaxRes.dll (English),
# QvYaxResDEU.dll (German) and YxYax.dll (the last fallback), found by name on
# the library search path, as the real ones are.
set(icon_dir ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(icons "")
foreach(colour "blue;255;0;0" "red;0;0;255" "green;0;255;0")
  list(GET colour 0 name)
  list(GET colour 1 b)
  list(GET colour 2 g)
  list(GET colour 3 r)
  add_custom_command(OUTPUT ${icon_dir}/${name}.ico
    COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/make_icon.sh ${icon_dir}/${name}.ico ${b} ${g} ${r}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/make_icon.sh)
  list(APPEND icons ${icon_dir}/${name}.ico)
endforeach()
add_custom_target(explorer_icons DEPENDS ${icons})

# qv_resource_library(<target> <output name> <rc file> [include dirs...])
function(qv_resource_library target name rc)
  add_library(${target} SHARED ${rc} ${PROJECT_SOURCE_DIR}/sim/explorer/resources/resource_library.c)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} PREFIX "")
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/sim/explorer/resources ${ARGN})
  add_dependencies(${target} explorer_icons)
endfunction()

qv_resource_library(yax_res QvYaxRes resources/QvYaxRes.rc ${icon_dir})
qv_resource_library(yax_res_deu QvYaxResDEU resources/QvYaxResDEU.rc ${icon_dir})
qv_resource_library(yx_yax YxYax resources/YxYax.rc ${icon_dir})
