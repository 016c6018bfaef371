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

# The provider's German language library, a stand-in like the explorer's own.
qv_resource_library(kovaui_deu qvkovauideuu resources/qvkovauideuu.rc)

# The Wine tests of qvkovauiu.yxx: programs that load the provider like the
# explorer, one driving it with the explorer host stand-in of the Linux tests
# (explorer_host.h; here without the expert framework's bags and the storage
# graph). They run from the installations below, not from the build folder.
if(TARGET qvkovauiu)
  add_executable(provider_wine_test
    win/provider_wine_test.cpp explorer_host.cpp report_writer.cpp win/bag_factory_win.cpp
    ${PROJECT_SOURCE_DIR}/ui/framework/cqvim.cpp ${PROJECT_SOURCE_DIR}/ui/framework/com_ptr.cpp
    ${PROJECT_SOURCE_DIR}/ui/framework/qvim_enum.cpp ${PROJECT_SOURCE_DIR}/ui/framework/live_objects.cpp)
  target_link_libraries(provider_wine_test PRIVATE gtest gtest_main qvckovau yxs yxsutils user32 gdi32)
  qv_use_support(provider_wine_test COMPONENT "qvtest" NAMESPACE nQVTEST100 MODULES core kfl com)
  # The framework's registry and resource functions on the real system.
  get_property(framework_sources GLOBAL PROPERTY QV_UIFRAMEWORK_SOURCES)
  add_executable(framework_resources_test win/framework_resources_test.cpp ${framework_sources})
  target_link_libraries(framework_resources_test PRIVATE gtest gtest_main user32 gdi32 advapi32)
  qv_use_support(framework_resources_test COMPONENT "qvtest" NAMESPACE nQVTEST100 MODULES core kfl com)
  # The provider's first use of the store, by a program that imports neither the
  # store nor the storage libraries.
  add_executable(provider_store_load_test
    win/provider_store_load_test.cpp explorer_host.cpp report_writer.cpp win/bag_factory_win.cpp
    ${PROJECT_SOURCE_DIR}/ui/framework/cqvim.cpp ${PROJECT_SOURCE_DIR}/ui/framework/com_ptr.cpp
    ${PROJECT_SOURCE_DIR}/ui/framework/qvim_enum.cpp ${PROJECT_SOURCE_DIR}/ui/framework/live_objects.cpp)
  target_link_libraries(provider_store_load_test PRIVATE gtest gtest_main user32 gdi32)
  qv_use_support(provider_store_load_test COMPONENT "qvtest" NAMESPACE nQVTEST100 MODULES core kfl com)
  add_executable(provider_alone_test win/provider_alone_test.cpp)
  target_link_libraries(provider_alone_test PRIVATE gtest gtest_main ole32)

  # An explorer installation: the host program with the explorer's resource
  # libraries, the framework library, the storage and the cable store beside it,
  # and the provider with its German library in "UI Providers". A second one
  # without the cable store and the storage, a third without the cable store only.
  set(installed ${CMAKE_BINARY_DIR}/explorer/installed)
  set(alone ${CMAKE_BINARY_DIR}/explorer/without_store)
  set(no_cable_store ${CMAKE_BINARY_DIR}/explorer/without_cable_store)
  add_custom_target(explorer_installations ALL
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${installed} ${alone} ${no_cable_store}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${installed}/UI Providers" "${alone}/UI Providers"
            "${no_cable_store}/UI Providers"
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:provider_wine_test> $<TARGET_FILE:framework_resources_test>
            $<TARGET_FILE:provider_store_load_test>
            $<TARGET_FILE:yax_res>
            $<TARGET_FILE:yax_res_deu> $<TARGET_FILE:yx_yax> $<TARGET_FILE:qvsysapi> $<TARGET_FILE:qvckovau>
            $<TARGET_FILE:yxs> $<TARGET_FILE:yxsutils> ${installed}/
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:qvkovauiu> $<TARGET_FILE:kovaui_deu> "${installed}/UI Providers/"
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:provider_alone_test> $<TARGET_FILE:qvsysapi> ${alone}/
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:qvkovauiu> "${alone}/UI Providers/"
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:provider_store_load_test> $<TARGET_FILE:qvsysapi>
            $<TARGET_FILE:yxs> $<TARGET_FILE:yxsutils> ${no_cable_store}/
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:qvkovauiu> "${no_cable_store}/UI Providers/"
    DEPENDS provider_wine_test framework_resources_test provider_alone_test provider_store_load_test yax_res yax_res_deu yx_yax qvsysapi qvckovau yxs yxsutils
            qvkovauiu kovaui_deu
    COMMENT "Making the explorer installations of the provider's Wine tests")

  add_test(NAME provider_wine_english COMMAND ${QV_WINE_RUN} ${QV_WINE_PREFIX} ${installed}/provider_wine_test.exe)
  add_test(NAME provider_wine_german COMMAND ${QV_WINE_RUN} ${QV_WINE_PREFIX} ${installed}/provider_wine_test.exe)
  add_test(NAME provider_wine_without_store
           COMMAND ${QV_WINE_RUN} ${QV_WINE_PREFIX} ${alone}/provider_alone_test.exe)
  add_test(NAME provider_store_first_use
           COMMAND ${QV_WINE_RUN} ${QV_WINE_PREFIX} ${installed}/provider_store_load_test.exe
                   --gtest_filter=StoreOnFirstUse.*)
  add_test(NAME provider_store_missing
           COMMAND ${QV_WINE_RUN} ${QV_WINE_PREFIX} ${no_cable_store}/provider_store_load_test.exe
                   --gtest_filter=StoreMissing.*)
  add_test(NAME framework_resources_english
           COMMAND ${QV_WINE_RUN} ${QV_WINE_PREFIX} ${installed}/framework_resources_test.exe)
  add_test(NAME framework_resources_german
           COMMAND ${QV_WINE_RUN} ${QV_WINE_PREFIX} ${installed}/framework_resources_test.exe)
  foreach(test provider_wine_english provider_wine_german provider_wine_without_store
               provider_store_first_use provider_store_missing
               framework_resources_english framework_resources_german)
    qv_wine_test(${test})
  endforeach()
  # Each records its installation in the prefix's one registry value that the
  # provider reads: never two at once.
  set_tests_properties(provider_wine_english provider_wine_german provider_store_first_use provider_store_missing
                       framework_resources_english framework_resources_german
                       PROPERTIES RESOURCE_LOCK explorer_installation)
  set_tests_properties(provider_wine_english framework_resources_english PROPERTIES ENVIRONMENT "LC_ALL=en_US.UTF-8")
  set_tests_properties(provider_wine_german framework_resources_german PROPERTIES ENVIRONMENT "LC_ALL=de_DE.UTF-8")
endif()
