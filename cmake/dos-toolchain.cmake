# Cross toolchain for tarvik15.com: clang in 16-bit real-mode code generation (-m16), 386 and
# later, no operating-system libraries. The .COM is linked by cmake/dos.cmake.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_ASM_COMPILER clang)
# Nothing can be linked before the linker script is known: compiler checks only compile.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# -fno-pic/-fno-pie: position-independent code needs a GOT the flat image does not have.
# -march=i386: later targets bring cmov, which a 386 lacks. -mstack-alignment=4: real-mode stack
# pushes are 4 bytes at most, and DOS and the BIOS know nothing of a wider alignment.
set(TARVIK_DOS_CODE_FLAGS
    "-m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics \
-fno-asynchronous-unwind-tables -fno-unwind-tables -fno-pic -fno-pie -fno-stack-protector \
-mno-mmx -mno-sse -mstack-alignment=4 -ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${TARVIK_DOS_CODE_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${TARVIK_DOS_CODE_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386")

find_program(TARVIK_LD_LLD NAMES ld.lld ld.lld-14 REQUIRED)
find_program(TARVIK_OBJCOPY NAMES llvm-objcopy llvm-objcopy-14 objcopy REQUIRED)
