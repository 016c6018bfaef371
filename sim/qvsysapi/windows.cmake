# Windows stand-in of the system-configuration framework library (qvsysapi.dll):
# one expert, "kova" 18.6, on every system, and no device resources.
add_library(qvsysapi SHARED win/qvsysapi_win.cpp win/qvsysapi.def)
target_link_libraries(qvsysapi PRIVATE ole32 oleaut32 uuid)
