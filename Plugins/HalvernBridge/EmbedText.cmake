# Writes a text file as a C++ character array: cmake -DINPUT=file -DOUTPUT=file
# -DNAME=identifier -P EmbedText.cmake. Bytes, not a string literal, so any
# text (quotes, backslashes, long lines) comes through unchanged.
file(READ ${INPUT} BYTES HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," BYTES "${BYTES}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" BYTES "${BYTES}")
file(WRITE ${OUTPUT}.tmp "// Made from ${INPUT} by EmbedText.cmake.\ninline constexpr unsigned char ${NAME}[] = {\n${BYTES}0x00};\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
