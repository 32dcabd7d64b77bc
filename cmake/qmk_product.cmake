# The product's names, shared by the resource script, the manifest and the installer.
# The version itself is the project's version (top CMakeLists.txt).
set(QMK_PRODUCT_NAME "Orvane（QuillmarkNet）")
set(QMK_FILE_DESCRIPTION "Orvane（QuillmarkNet）Windows 客户端")
set(QMK_PUBLISHER "QuillmarkNet")
set(QMK_EXE_NAME "OrvaneClient.exe")
# The site, as the packages name it for help and information (the client's default home).
set(QMK_PRODUCT_URL "https://www.orvane.cn/")
# The MSI's upgrade code: never changes, every later version finds and replaces the earlier
# ones by it; the EXE installer looks for an installed MSI by it too.
set(QMK_MSI_UPGRADE_CODE "36AF1AD2-79DA-4E4B-BF8F-030119861F1D")

include(qmk_package_version)
qmk_package_version_problem("${PROJECT_VERSION}" qmk_version_problem)
if(qmk_version_problem)
    message(FATAL_ERROR "${qmk_version_problem}")
endif()
