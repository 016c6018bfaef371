# qvckovau.dll: the cable store for 32-bit Windows (2-byte wide characters, the
# 164-byte tStatus). It exports the session, reader and writer constructors and
# destructors and nothing else, and finds the storage (yxsutils.dll, yxs.dll) by
# name on the library search path.
add_library(qvckovau SHARED ${QV_STORE_SOURCES} ${PROJECT_SOURCE_DIR}/support/version/qvckovau_version.cpp)
qv_use_support(qvckovau COMPONENT "qvckovau" NAMESPACE nQVCKOVA100 MODULES core kfl com)
target_compile_options(qvckovau PRIVATE -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
qv_pe_exports(qvckovau ${CMAKE_CURRENT_SOURCE_DIR}/qvckovau.win.exports)

add_subdirectory(tests/windows)
