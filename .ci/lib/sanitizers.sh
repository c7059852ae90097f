# The sanitizers both sanitized checks build with: AddressSanitizer and
# UndefinedBehaviorSanitizer, every finding fatal, with frames and symbols
# for the reports.
sanitizer_flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g"
