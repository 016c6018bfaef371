# Toolchain of the 32-bit Windows tree, the one that builds the shipped Windows
# deliverables: Debian's mingw-w64 cross compiler for i686.
set(QV_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
