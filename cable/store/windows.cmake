# qvckovau.dll: the cable store for 32-bit Windows (2-byte wide characters, the
# 164-byte tStatus). It exports the session, reader and writer constructors and
# destructors and nothing else, and finds the storage (yxsutils.dll, yxs.dll) by
# name on the library search path.
set(QV_STORE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/store_errors.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/storage_library.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cable_names.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tKOVASession.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tKOVAReaderWithLock.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tKOVAWriterWithLock.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tKOVAWriterWithLockImpl.cpp
  CACHE INTERNAL "Sources of the cable store")

add_library(qvckovau SHARED ${QV_STORE_SOURCES} ${PROJECT_SOURCE_DIR}/support/version/qvckovau_version.cpp)
qv_use_support(qvckovau COMPONENT "qvckovau" NAMESPACE nQVCKOVA100 MODULES core kfl com)
target_compile_options(qvckovau PRIVATE -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
qv_pe_exports(qvckovau ${CMAKE_CURRENT_SOURCE_DIR}/qvckovau.win.exports)

add_subdirectory(tests/windows)
