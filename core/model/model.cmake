# The segmentation model, embedded into the program at build time from the npm package in assets/
# (scripts/setup installs it): the generated source holds the file byte for byte (.incbin).
set(LUMETO_SELFIE_DIR ${CMAKE_SOURCE_DIR}/assets/node_modules/@mediapipe/selfie_segmentation
    CACHE PATH "Folder of the @mediapipe/selfie_segmentation package")
set(LUMETO_MODEL_FILE ${LUMETO_SELFIE_DIR}/selfie_segmentation.tflite)
lumeto_check_embedded(${LUMETO_MODEL_FILE} Model)
set(LUMETO_MODEL_DATA_CPP ${CMAKE_CURRENT_BINARY_DIR}/embedded_model_data.cpp)
configure_file(${CMAKE_CURRENT_LIST_DIR}/embedded_model_data.cpp.in ${LUMETO_MODEL_DATA_CPP} @ONLY)
set_source_files_properties(${LUMETO_MODEL_DATA_CPP} PROPERTIES OBJECT_DEPENDS "${LUMETO_MODEL_FILE}")
