# Build helpers shared by every folder.
#
# The support library is not a library of its own: its sources are compiled into
# each deliverable with that deliverable's settings, so no support symbol is ever
# shared (or bound) between two libraries loaded into one process.

# qv_support_module(<module> SOURCES <files...>)
#   Declares a group of support sources (core, kfl, com, ...).
function(qv_support_module module)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  set(abs "")
  foreach(src ${ARG_SOURCES})
    get_filename_component(p ${src} ABSOLUTE)
    list(APPEND abs ${p})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY QV_SUPPORT_MODULE_${module} ${abs})
  set_property(GLOBAL APPEND PROPERTY QV_SUPPORT_MODULES ${module})
endfunction()

# qv_use_support(<target> COMPONENT <name> NAMESPACE <ns> MODULES <modules...>
#                [TERSA_DEL_IS_CONTROL] [DBG_FPUTS])
#   Compiles the named support modules into <target>.
#   COMPONENT  component name written into status records ("qvckovau", "tr_gptp").
#   NAMESPACE  the library's own namespace that wraps the platform layer.
#   TERSA_DEL_IS_CONTROL  the JSON reader treats DEL (127) as a control character
#                         (the time-synchronization libraries).
#   DBG_FPUTS  debug print writes with fputs (the time-reference plug-in).
function(qv_use_support target)
  cmake_parse_arguments(ARG "TERSA_DEL_IS_CONTROL;DBG_FPUTS" "COMPONENT;NAMESPACE" "MODULES" ${ARGN})
  if(NOT ARG_COMPONENT OR NOT ARG_NAMESPACE)
    message(FATAL_ERROR "qv_use_support(${target}): COMPONENT and NAMESPACE are required")
  endif()
  foreach(module ${ARG_MODULES})
    get_property(srcs GLOBAL PROPERTY QV_SUPPORT_MODULE_${module})
    target_sources(${target} PRIVATE ${srcs})
  endforeach()
  target_compile_definitions(${target} PRIVATE
    QV_COMPONENT_NAME="${ARG_COMPONENT}"
    QV_LIB_NAMESPACE=${ARG_NAMESPACE}
    QV_TERSA_DEL_IS_CONTROL=$<BOOL:${ARG_TERSA_DEL_IS_CONTROL}>
    QV_DBG_FPUTS=$<BOOL:${ARG_DBG_FPUTS}>)
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
  if(WIN32)
    # COM task allocator, system BSTR, GUIDs of the system.
    target_link_libraries(${target} PRIVATE ole32 oleaut32 uuid)
  endif()
endfunction()

find_package(Threads REQUIRED)

# qv_no_undefined(<target>)
#   Links the shared library <target> with --no-undefined, except in sanitizer
#   builds (QV_SANITIZE, and the fuzz tree): there the sanitizer runtime is linked
#   into programs only, so a library's references to it stay open until a program
#   loads it.
function(qv_no_undefined target)
  if(NOT QV_SANITIZE AND NOT QV_FUZZ)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# qv_deliverable(<target> EXPORTS <file> [ALLOW_UNDEFINED])
#   Marks a shared library or program as a deliverable. <file> is its checked-in
#   export list (one symbol per line, mangled, as nm -D prints them; # comments).
#   A shared library is linked with --no-undefined (unless ALLOW_UNDEFINED) and with
#   a version script made from the list, so that nothing else is exported, not even
#   template code of the C++ library (which carries default visibility). The
#   export test then compares nm -D of the built file with the list.
function(qv_deliverable target)
  cmake_parse_arguments(ARG "ALLOW_UNDEFINED" "EXPORTS" "" ${ARGN})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY" AND NOT ARG_ALLOW_UNDEFINED)
    qv_no_undefined(${target})
  endif()
  if(ARG_EXPORTS)
    get_filename_component(expected ${ARG_EXPORTS} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY QV_EXPORT_CHECKS "${target}|${expected}")
    if(type STREQUAL "SHARED_LIBRARY")
      file(STRINGS ${expected} symbols REGEX "^[^#]")
      list(TRANSFORM symbols STRIP)
      set(body "{\n")
      if(symbols)
        string(APPEND body "  global:\n")
        foreach(symbol ${symbols})
          string(APPEND body "    ${symbol};\n")
        endforeach()
      endif()
      string(APPEND body "  local:\n    *;\n};\n")
      set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}.version")
      file(CONFIGURE OUTPUT ${script} CONTENT "${body}")
      target_link_options(${target} PRIVATE "-Wl,--version-script=${script}")
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${expected})
    endif()
  endif()
endfunction()

# qv_test(<name> SOURCES <files...> [LIBS <libs...>] [LABELS <labels...>] [TSAN]
#         [ENVIRONMENT <VAR=value...>])
#   A GoogleTest program run through CTest. TSAN marks it for the
#   thread-sanitizer build, which builds and runs only such tests. ENVIRONMENT is
#   set for every test of the program.
function(qv_test name)
  cmake_parse_arguments(ARG "TSAN" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads ${ARG_LIBS})
  set(labels ${ARG_LABELS})
  if(ARG_TSAN)
    list(APPEND labels tsan)
    set_property(GLOBAL APPEND PROPERTY QV_TSAN_TESTS ${name})
    # A test defined after the tsan_tests target was made (deferred folders).
    if(TARGET tsan_tests)
      add_dependencies(tsan_tests ${name})
    endif()
  endif()
  # A test that calls GTEST_SKIP() is reported as skipped, never as passed.
  set(props SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  if(labels)
    list(APPEND props LABELS "${labels}")
  endif()
  if(ARG_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES ${props})
endfunction()

# qv_fuzz_target(<name> SOURCES <files...> [LIBS <libs...>] CORPUS <dir>)
#   A libFuzzer target (LLVMFuzzerTestOneInput), built only in the fuzz tree
#   (QV_FUZZ, clang; every object there is compiled for coverage with ASan and
#   UBSan). <dir> holds its checked-in seed inputs. The target joins the
#   fuzz_targets build target and the list scripts/fuzz.sh runs.
function(qv_fuzz_target name)
  if(NOT QV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzz_targets ${name})
  get_filename_component(corpus ${ARG_CORPUS} ABSOLUTE)
  set_property(GLOBAL APPEND PROPERTY QV_FUZZ_TARGETS "${name}|$<TARGET_FILE:${name}>|${corpus}")
endfunction()
