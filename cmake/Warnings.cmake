# Project-wide warnings; CI turns them into errors with -DVS_WERROR=ON.
function(vs_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(VS_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
