# Service addresses and payload keys are build settings. The defaults point at
# reserved names that never resolve, and the key pair is the development pair
# shared with the local stand-in service; a real build passes the operator's
# values with -D. At run time an override file named by VERDALUNE_CONFIG_FILE
# can replace any of them (the demo and the tests use it).
set(VD_API_BASE_URL "https://api.verdalune.invalid/app-api" CACHE STRING "Service API root")
set(VD_REQUEST_KEY "38502719460318275649021837465019" CACHE STRING "AES key of request bodies (32 digits)")
set(VD_RESPONSE_KEY "71946028351740296813057294618302" CACHE STRING "AES key of response bodies (32 digits)")
set(VD_WEBSITE_URL "https://www.verdalune.invalid" CACHE STRING "Service website root")
set(VD_UPDATE_BASE_URL "https://update.verdalune.invalid/desktop/" CACHE STRING "Update file-server root (https, ends in /)")
set(VD_BATCH_TUTORIAL_URL "https://www.verdalune.invalid/help/batch-video" CACHE STRING "Batch page video tutorial")
set(VD_IMPORT_TUTORIAL_URL "https://www.verdalune.invalid/s/import-guide" CACHE STRING "Import template tutorial")
mark_as_advanced(VD_REQUEST_KEY VD_RESPONSE_KEY)

set(VD_GENERATED_DIR "${PROJECT_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_config.h.in" "${VD_GENERATED_DIR}/app/build_config.h" @ONLY)
