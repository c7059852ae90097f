# The kernel levels that the native tests must report on this machine, from
# the processor flags that Linux shows (it lists an instruction set only
# when it saves its registers too): the core's native tests print the levels
# they checked, and a build whose feature detection misses one would
# silently never run those kernels. For a program run under emulation of
# another processor, pass the levels it must report instead.
expected_kernel_levels() {
  local flags
  flags=" $(grep -m1 '^flags' /proc/cpuinfo | cut -d: -f2) "
  local levels="portable"
  case $flags in *" avx2 "*) case $flags in *" popcnt "*) levels="$levels avx2" ;; esac ;; esac
  if [[ $levels == *avx2* && $flags == *" avx512f "* && $flags == *" avx512bw "* &&
        $flags == *" avx512vbmi "* && $flags == *" avx512_vbmi2 "* ]]; then
    levels="$levels avx512"
  fi
  echo "$levels"
}

# Checks the "kernel levels checked:" line of a native test's output
# against the expected levels.
check_kernel_levels() {
  local output=$1 expected=$2 reported
  reported=$(tr -d '\r' <"$output" | grep '^kernel levels checked:' | cut -d: -f2 | xargs)
  if [ "$reported" != "$expected" ]; then
    echo "kernel levels checked: '$reported', expected '$expected' on this processor"
    return 1
  fi
}
