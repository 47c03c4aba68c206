# Selects sanitizers for every target: -DVS_SANITIZE="address;undefined" or "thread".
if(VS_SANITIZE)
  string(REPLACE ";" "," _vs_san "${VS_SANITIZE}")
  add_compile_options(-fsanitize=${_vs_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_vs_san})
endif()
