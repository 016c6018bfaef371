# Benchmarks of the cable expert over the storage stand-in (included from the top
# folder once every folder has been read, like tests.cmake). Not a test: run it by
# hand (kova_expert_bench).
find_package(benchmark REQUIRED)
add_executable(kova_expert_bench ${QV_KOVA_EXPERT_DIR}/bench/expert_bench.cpp)
target_link_libraries(kova_expert_bench PRIVATE kova_expert_testlib qv_sim_host benchmark::benchmark)
target_compile_definitions(kova_expert_bench PRIVATE
  YXS_SIM_DIR="$<TARGET_FILE_DIR:yxs>"
  DICTIONARY_PATH="$<TARGET_FILE:qvkovadd>")
add_dependencies(kova_expert_bench yxs yxsutils qvkovadd yxs_dictionaries)
