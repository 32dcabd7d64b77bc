# The product's names, shared by the resource script, the manifest and the installer.
# The version itself is the project's version (top CMakeLists.txt).
set(QMK_PRODUCT_NAME "Orvane（QuillmarkNet）")
set(QMK_FILE_DESCRIPTION "Orvane（QuillmarkNet）Windows 客户端")
set(QMK_PUBLISHER "QuillmarkNet")
set(QMK_EXE_NAME "OrvaneClient.exe")
