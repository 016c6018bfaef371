# Toolchain of the 64-bit Windows tree: the same Windows sources and tests built
# for x86_64, run under 64-bit Wine on kernels that run no 32-bit program. A test
# vehicle only; nothing of this tree is installed or shipped.
set(QV_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
