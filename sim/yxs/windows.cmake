# Windows stand-in of the configuration storage: yxs.dll keeps its objects in
# memory (sim/yxs/win); yxsutils.dll is the Linux utility library's source.
add_library(yxsutils SHARED utils/yxsutils.cpp win/yxsutils.def)
add_library(yxs SHARED win/yxs_memory.cpp win/yxs.def)
target_link_libraries(yxs PRIVATE yxsutils ole32 uuid)
