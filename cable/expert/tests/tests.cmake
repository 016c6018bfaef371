# Tests of the cable expert (included from the top folder once every folder has
# been read; paths are absolute). The expert, the store and the framework are compiled
# into one static library as libqvckovau compiles them, so the tests can point the
# storage loader at the stand-in (in strict mode) and reach the expert's insides.
set(dir ${QV_KOVA_EXPERT_DIR}/tests)
get_property(qvckovau_parts GLOBAL PROPERTY QV_QVCKOVAU_SOURCES)
add_library(kova_expert_testlib STATIC ${QV_STORE_SOURCES} ${qvckovau_parts})
qv_use_support(kova_expert_testlib COMPONENT "qvckovau" NAMESPACE nQVCKOVA100 MODULES core kfl com)
qv_store_settings(kova_expert_testlib)
target_compile_definitions(kova_expert_testlib INTERFACE
  QV_COMPONENT_NAME="qvckovau" QV_LIB_NAMESPACE=nQVCKOVA100
  QV_TERSA_DEL_IS_CONTROL=0 QV_DBG_FPUTS=0)
target_link_libraries(kova_expert_testlib PUBLIC Threads::Threads ${CMAKE_DL_LIBS})

set(kova_expert_test_defs
  YXS_SIM_DIR="$<TARGET_FILE_DIR:yxs>"
  DICTIONARY_PATH="$<TARGET_FILE:qvkovadd>"
  YXS_SIM_TOOL="$<TARGET_FILE:yxs-sim>"
  DEVLIBS_DIR="${QV_DEVLIBS_DIR}")

# The device libraries found by name are the two recorders.
qv_test(kova_expert_test
  SOURCES ${dir}/kova_expert_test.cpp ${dir}/notify_library_test.cpp
    ${dir}/yxs_observer_test.cpp
  LIBS kova_expert_testlib qv_sim_host yxs yxsutils yxsdd
  TSAN
  ENVIRONMENT "LD_LIBRARY_PATH=${QV_DEVLIBS_DIR}/recording")
target_compile_definitions(kova_expert_test PRIVATE ${kova_expert_test_defs})
add_dependencies(kova_expert_test yxs-sim qvkovadd yxs_dictionaries devlibs)

# Through real loading: the host program loads the built library in a simulated
# controller (needs root for the mount namespace; skipped otherwise).
qv_test(kova_expert_e2e_test SOURCES ${dir}/kova_expert_e2e_test.cpp)
target_compile_definitions(kova_expert_e2e_test PRIVATE
  IN_FIXTURE="${PROJECT_SOURCE_DIR}/sim/controller/in-fixture.sh"
  YXS_FIXTURE="${QV_YXS_FIXTURE_DIR}"
  KOVA_HOST="$<TARGET_FILE:kova-host>"
  QVCKOVAU="$<TARGET_FILE:qvckovau>"
  PKOVAU_DIR="$<TARGET_FILE_DIR:qvpkovau>"
  YXS_SIM_TOOL="$<TARGET_FILE:yxs-sim>"
  DEVLIBS_DIR="${QV_DEVLIBS_DIR}")
add_dependencies(kova_expert_e2e_test kova-host qvckovau qvpkovau yxs-sim devlibs yxs_dictionaries)

# The same expert with only the outside library on the library path, and with no
# device library at all.
foreach(variant outside_only:1:smpfu none:0:nonexistent)
  string(REPLACE ":" ";" parts ${variant})
  list(GET parts 0 suffix)
  list(GET parts 1 present)
  list(GET parts 2 folder)
  qv_test(kova_expert_devlibs_${suffix}_test SOURCES ${dir}/device_libraries_test.cpp
    LIBS kova_expert_testlib qv_sim_host yxs yxsutils yxsdd
    ENVIRONMENT "LD_LIBRARY_PATH=${QV_DEVLIBS_DIR}/${folder}")
  target_compile_definitions(kova_expert_devlibs_${suffix}_test PRIVATE ${kova_expert_test_defs}
    OUTSIDE_PRESENT=${present} RECORD_OUTSIDE_LIBRARY=${present} RECORD_DEVICE_LIBRARY=0
    OUTSIDE_LIBRARY_FOLDER="smpfu")
  add_dependencies(kova_expert_devlibs_${suffix}_test yxs-sim qvkovadd yxs_dictionaries devlibs)
endforeach()
