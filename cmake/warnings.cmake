function(zolk_apply_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough
    -Wno-missing-field-initializers
    # GCC 12 reports std::optional<std::string> temporaries as "maybe uninitialized" under the sanitizers, and
    # std::string copies as overflowing memcpy bounds in optimised builds; both reports are false and would bury
    # real warnings.
    -Wno-maybe-uninitialized -Wno-stringop-overflow)
endfunction()
