# Checks a file that a generated source embeds with .incbin: it must exist (else setup has not
# run), and its path must hold no quote or backslash, which would break the assembler string.
#   lumeto_check_embedded(<file> <what, capitalised: "Model", "Font">)
function(lumeto_check_embedded file what)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${what} file ${file} is missing: run scripts/setup")
  endif()
  if(file MATCHES "[\"\\\\]")
    message(FATAL_ERROR "${what} path ${file} holds a quote or a backslash")
  endif()
endfunction()
