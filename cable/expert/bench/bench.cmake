# Benchmarks of the cable expert (see tests.cmake for why this is included).
