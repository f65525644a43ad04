# Collects the AS("...") assembly texts of the lifter tests, assembles them
# (one instruction per text) and writes words.txt (the texts, one a line)
# and words.bin (their little-endian words, in the same order).
file(GLOB srcs ${SRC_DIR}/*.cpp)
list(SORT srcs)
set(texts)
foreach(f ${srcs})
  file(READ ${f} content)
  string(REGEX MATCHALL "AS\\(\"[^\"]*\"\\)" found "${content}")
  foreach(m ${found})
    string(REGEX REPLACE "^AS\\(\"(.*)\"\\)$" "\\1" t "${m}")
    list(APPEND texts "${t}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES texts)
file(MAKE_DIRECTORY ${OUT_DIR})
set(asm ".text\n")
set(names "")
foreach(t ${texts})
  string(APPEND asm "${t}\n")
  string(APPEND names "${t}\n")
endforeach()
file(WRITE ${OUT_DIR}/words.s "${asm}")
execute_process(
  COMMAND aarch64-linux-gnu-as -march=armv8.5-a+memtag+crc+crypto+lse+rcpc+fp16+dotprod
          -o ${OUT_DIR}/words.o ${OUT_DIR}/words.s
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "assembling ${OUT_DIR}/words.s failed")
endif()
execute_process(
  COMMAND aarch64-linux-gnu-objcopy -O binary -j .text ${OUT_DIR}/words.o ${OUT_DIR}/words.bin
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "extracting ${OUT_DIR}/words.bin failed")
endif()
file(WRITE ${OUT_DIR}/words.txt "${names}")
