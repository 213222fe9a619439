# cmake -DTREE=FOLDER -P normalise_tree.cmake: makes the files under FOLDER read
# alike from any build of the same commit before they are archived. Every file
# gets mode 0644 and every folder 0755, whatever the umask or the checkout gave
# them, and, when SOURCE_DATE_EPOCH is set, that time (the zip and the installer
# both store each file's time).
if(NOT IS_DIRECTORY "${TREE}")
  message(FATAL_ERROR "normalise_tree.cmake: no folder ${TREE}")
endif()
execute_process(COMMAND find "${TREE}" -type d -exec chmod 0755 {} +
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND find "${TREE}" -type f -exec chmod 0644 {} +
                COMMAND_ERROR_IS_FATAL ANY)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND find "${TREE}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
