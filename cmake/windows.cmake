# The Windows trees: the Windows deliverables (qvckovau.dll, and the UI provider
# qvkovauiu.yxx when its sources are present), the stand-ins their tests need, and
# GoogleTest built from Debian's source package, all run under Wine. The i386 tree
# (cmake/mingw-i686.cmake) is the shipped one; the x86_64 tree
# (cmake/mingw-x86_64.cmake) builds the same sources and tests for 64-bit Wine, on
# kernels that run no 32-bit program, and is never installed. The checks of the
# shipped files (export tables, the 32-bit layouts) belong to the i386 tree.
#
# Every file links the compiler's runtime statically (libgcc, libstdc++ and
# winpthread), so a deliverable needs no DLL of the compiler beside it.

enable_language(RC)
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX WIN32_LEAN_AND_MEAN)
add_link_options(-static -static-libgcc -static-libstdc++)

# Programs and libraries land in one folder, as they are installed side by side;
# tests that need another arrangement copy files into a folder of their own.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_SHARED_LIBRARY_PREFIX "")

# A fresh Wine prefix for every test run: the wine_prefix test makes it before
# any other test (a fixture), and wine_stop ends every Wine process afterwards.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(QV_WIN_SHIPPED ON)
  set(QV_PE_FORMAT pei-i386)
  set(qv_wine_arch win32)
else()
  set(QV_WIN_SHIPPED OFF)
  set(QV_PE_FORMAT pei-x86-64)
  set(qv_wine_arch win64)
endif()
set(QV_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(QV_WINE_RUN ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh ${qv_wine_arch})
set(CMAKE_CROSSCOMPILING_EMULATOR ${QV_WINE_RUN} ${QV_WINE_PREFIX})
add_test(NAME wine_prefix COMMAND ${QV_WINE_RUN} ${QV_WINE_PREFIX} --fresh)
add_test(NAME wine_stop COMMAND ${QV_WINE_RUN} ${QV_WINE_PREFIX} --stop)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)

# GoogleTest from /usr/src/googletest, built with this toolchain.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# qv_test(<name> SOURCES <files...> [LIBS <libs...>] [LABELS <labels...>] [TSAN])
#   The Windows form: one CTest entry per test program, run under Wine in the
#   tree's prefix (starting Wine once per case would cost more than the cases).
function(qv_test name)
  cmake_parse_arguments(ARG "TSAN" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE gtest gmock gtest_main ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  qv_wine_test(${name} ${ARG_LABELS})
endfunction()

# qv_wine_test(<test> [labels...]): runs <test> inside the Wine fixture.
function(qv_wine_test test)
  set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED wine LABELS "windows;${ARGN}"
                       SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()

# qv_pe_exports(<target> <expected list> [--not-imported <dll>]...): the export
# table of <target> (objdump -p) must equal the list; also checks that the file is
# an i386 PE file and imports no DLL of the compiler's runtime (nor the DLLs named).
# A check of the shipped files: the x86_64 test tree has none.
function(qv_pe_exports target expected)
  if(NOT QV_WIN_SHIPPED)
    return()
  endif()
  get_filename_component(expected ${expected} ABSOLUTE)
  add_test(NAME exports.${target}
           COMMAND ${PROJECT_SOURCE_DIR}/tests/exports/check_pe_exports.sh ${QV_MINGW_OBJDUMP}
                   $<TARGET_FILE:${target}> ${expected} ${ARGN})
  set_tests_properties(exports.${target} PROPERTIES LABELS "exports;windows")
endfunction()

# The folders with Windows parts, in this order (a folder's CMakeLists.txt takes
# its Windows branch, mostly a windows.cmake beside it, in this tree). The
# framework comes before the provider that compiles its sources in, the
# explorer stand-ins (which test the provider) last.
foreach(dir support sim/yxs sim/qvsysapi cable/store ui/framework ui/cable_provider sim/explorer)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endforeach()

# Every PE file of the tree and of the test installations is of the tree's
# architecture and carries the compiler's runtime inside.
add_test(NAME pe_files COMMAND ${PROJECT_SOURCE_DIR}/tests/exports/check_pe_files.sh ${QV_MINGW_OBJDUMP}
                               ${QV_PE_FORMAT} ${CMAKE_BINARY_DIR}/bin ${CMAKE_BINARY_DIR}/explorer)
set_tests_properties(pe_files PROPERTIES LABELS "exports;windows")
