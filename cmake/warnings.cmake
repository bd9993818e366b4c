function(zolk_apply_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough
    -Wno-missing-field-initializers
    # GCC 12 reports std::optional<std::string> temporaries as "maybe uninitialized" under the sanitizers;
    # the reports are false and would bury real warnings.
    -Wno-maybe-uninitialized)
endfunction()
