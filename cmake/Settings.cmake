# Deployment settings compiled into the program.

set(QUILLBROOK_LOGIN_URL "https://erp.quillbrook.app/login" CACHE STRING
    "Sign-in address of the business system that the main window opens")

# An absolute http(s) URL: scheme, "://", a non-empty host (optionally with port),
# then an optional path, query or fragment; no whitespace anywhere.
if(NOT QUILLBROOK_LOGIN_URL MATCHES "^[Hh][Tt][Tt][Pp][Ss]?://[^/?#@ \t\r\n]+(:[0-9]+)?([/?#][^ \t\r\n]*)?$")
  message(FATAL_ERROR
    "QUILLBROOK_LOGIN_URL must be an absolute http or https URL, for example "
    "https://erp.example.com/login; got \"${QUILLBROOK_LOGIN_URL}\"")
endif()

# Fingerprint of the certificate that signs the Android app, published in the
# asset-links statement. A release sets the real one; see the README.
set(QUILLBROOK_ANDROID_CERT_SHA256
    "00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00"
    CACHE STRING "SHA-256 fingerprint of the Android app's signing certificate (AA:BB:.. form)")
string(LENGTH "${QUILLBROOK_ANDROID_CERT_SHA256}" _qb_fp_len)
if(NOT _qb_fp_len EQUAL 95 OR NOT QUILLBROOK_ANDROID_CERT_SHA256 MATCHES "^([0-9A-F][0-9A-F]:)*[0-9A-F][0-9A-F]$")
  message(FATAL_ERROR
    "QUILLBROOK_ANDROID_CERT_SHA256 must be 32 upper-case hex pairs separated by colons; "
    "got \"${QUILLBROOK_ANDROID_CERT_SHA256}\"")
endif()
