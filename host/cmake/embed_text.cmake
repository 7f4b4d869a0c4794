# Turns a script file (IN) into a C++ raw string literal (OUT), rewriting OUT only when it changes.
file(READ ${IN} text)
file(WRITE ${OUT}.tmp "R\"ovzjs(${text})ovzjs\"\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
