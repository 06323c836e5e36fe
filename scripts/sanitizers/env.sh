# Sourced by the sanitizer suites: every instrumented process of a run (our two programs, the
# test binaries, the stub and the clipboard owner) stops at its first report and writes it to a
# file under $1, which the suite then checks, since a report from a program that a test merely
# starts would otherwise end up in a log nobody reads.
sanitizer_reports="$1"
mkdir -p "$sanitizer_reports"
here_="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1:check_initialization_order=1:detect_invalid_pointer_pairs=0:log_path=$sanitizer_reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$sanitizer_reports/ubsan"
export LSAN_OPTIONS="suppressions=$here_/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$here_/tsan.supp:log_path=$sanitizer_reports/tsan"
unset here_

# Lists the reports written so far and fails when there is one.
sanitizer_check() {
  local found=0 report
  for report in "$sanitizer_reports"/*; do
    [ -s "$report" ] || continue
    found=1
    echo "---- sanitizer report $report"
    head -n 60 "$report"
  done
  [ "$found" -eq 0 ]
}
