find_package(PkgConfig REQUIRED)
pkg_check_modules(QN_AVUTIL REQUIRED IMPORTED_TARGET libavutil)

qn_test(qn_transfer_tests
  pixel_format_test.cpp
  transfer_layout_test.cpp
  transfer_program_test.cpp
  transfer_engine_test.cpp
)
target_link_libraries(qn_transfer_tests PRIVATE qn_driver_board qn_driver_core qn_sim PkgConfig::QN_AVUTIL)
