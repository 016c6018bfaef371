# qvkovauiu.yxx: the cable UI provider for 32-bit Windows, from the same sources as
# the Linux build with the platform header taking the system's headers. Its only
# export, _yxGetProvider@8, comes from qvkovauiu.def; its English string table is
# a resource (resources/qvkovauiu.rc). qvckovau.dll is imported delay-loaded, so the
# provider loads and answers its identity without the cable store present.
# The x86_64 test tree has no standard-call decoration: its definition file maps
# the same exported name onto the plain one, so one loader serves both trees.
if(QV_WIN_SHIPPED)
  set(provider_def ${CMAKE_CURRENT_SOURCE_DIR}/qvkovauiu.def)
else()
  set(provider_def ${CMAKE_CURRENT_BINARY_DIR}/qvkovauiu_x64.def)
  file(CONFIGURE OUTPUT ${provider_def}
       CONTENT "LIBRARY qvkovauiu.yxx\nEXPORTS\n  _yxGetProvider@8 = yxGetProvider\n")
endif()
add_library(qvkovauiu SHARED ${QV_KOVAUIU_SOURCES} resources/qvkovauiu.rc ${provider_def})
set_target_properties(qvkovauiu PROPERTIES OUTPUT_NAME qvkovauiu PREFIX "" SUFFIX ".yxx"
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/provider
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/provider)
qv_use_support(qvkovauiu COMPONENT "qvkovauiu" NAMESPACE nQVKOVAUI100 MODULES core kfl com)
target_compile_definitions(qvkovauiu PRIVATE QV_EXPORTS_BY_DEFINITION QV_STORE_DELAY_LOADED)
target_compile_options(qvkovauiu PRIVATE -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
target_include_directories(qvkovauiu PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
# The framework's sources (ui/framework is read first).
get_property(framework_sources GLOBAL PROPERTY QV_UIFRAMEWORK_SOURCES)
target_sources(qvkovauiu PRIVATE ${framework_sources})

# The delay-import library of qvckovau.dll, from its export list.
set(store_def ${CMAKE_CURRENT_BINARY_DIR}/qvckovau.def)
file(STRINGS ${PROJECT_SOURCE_DIR}/cable/store/qvckovau.win.exports store_exports REGEX "^[^#]")
list(JOIN store_exports "\n  " store_exports)
file(CONFIGURE OUTPUT ${store_def} CONTENT "LIBRARY qvckovau.dll\nEXPORTS\n  ${store_exports}\n")
set(store_delaylib ${CMAKE_CURRENT_BINARY_DIR}/libqvckovau_delay.a)
add_custom_command(OUTPUT ${store_delaylib}
  COMMAND ${QV_MINGW_DLLTOOL} --input-def ${store_def} --dllname qvckovau.dll
          --output-delaylib ${store_delaylib}
  DEPENDS ${store_def} ${PROJECT_SOURCE_DIR}/cable/store/qvckovau.win.exports)
add_custom_target(qvckovau_delaylib DEPENDS ${store_delaylib})
add_dependencies(qvkovauiu qvckovau_delaylib qvckovau)
target_link_libraries(qvkovauiu PRIVATE ${store_delaylib} qvsysapi user32 ole32 oleaut32 uuid)

# qvckovau.dll is delay-loaded: not among the regular imports.
qv_pe_exports(qvkovauiu ${CMAKE_CURRENT_SOURCE_DIR}/qvkovauiu.win.exports --not-imported qvckovau.dll)
