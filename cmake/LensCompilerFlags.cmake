# Warnings and sanitizers for every target of the project.
if(MSVC)
    add_compile_options(/W4)
    if(LENS_WERROR)
        add_compile_options(/WX)
    endif()
else()
    add_compile_options(-Wall -Wextra)
    if(LENS_WERROR)
        add_compile_options(-Werror)
    endif()
endif()

if(LENS_SANITIZE)
    add_compile_options(-fsanitize=${LENS_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${LENS_SANITIZE})
endif()

# Coverage for libFuzzer in every library; the harnesses add the fuzzer's main.
if(LENS_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Hardening of optimised builds, the flags Debian's packages are built with.
# _FORTIFY_SOURCE needs optimisation, so debug builds go without it; the
# sanitizers and the fuzzer bring their own checks and runtimes.
if(UNIX AND NOT APPLE AND NOT LENS_SANITIZE AND NOT LENS_FUZZ)
    set(_lens_optimised "$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>")
    # -U first: some compilers define it already, and a redefinition warns.
    add_compile_options("$<${_lens_optimised}:-U_FORTIFY_SOURCE>" "$<${_lens_optimised}:-D_FORTIFY_SOURCE=2>"
        "$<${_lens_optimised}:-fstack-protector-strong>")
    add_link_options("$<${_lens_optimised}:LINKER:-z,relro,-z,now>")
endif()
