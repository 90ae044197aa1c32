# Run by cpack on the package's files before the .deb is made: what Debian
# asks of them that `make install` does not do (manual pages and changelog
# compressed, with gzip -n so that each build gives the same bytes).
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_DIRECTORY}/usr/share/man/*.1")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

string(TIMESTAMP when "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(docs "${CPACK_TEMPORARY_DIRECTORY}/usr/share/doc/${CPACK_PACKAGE_NAME}")
file(WRITE "${docs}/changelog"
     "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
     "  * Version ${CPACK_PACKAGE_VERSION}; what changed is in the project's history.\n\n"
     " -- ${CPACK_PACKAGE_CONTACT}  ${when}\n")
execute_process(COMMAND gzip -9nf "${docs}/changelog" COMMAND_ERROR_IS_FATAL ANY)
