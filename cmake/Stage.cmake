# Copies the delivered files (settings, language files, templates, layouts) into the program folder.
file(GLOB_RECURSE zenta_delivered CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/app/delivered
     ${PROJECT_SOURCE_DIR}/app/delivered/*)
file(GLOB zenta_lang_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/common/lang/*.lng)
set(zenta_staged)
foreach(rel IN LISTS zenta_delivered)
    set(out ${ZENTA_STAGE_DIR}/${rel})
    add_custom_command(OUTPUT ${out}
                       COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/app/delivered/${rel} ${out}
                       DEPENDS ${PROJECT_SOURCE_DIR}/app/delivered/${rel})
    list(APPEND zenta_staged ${out})
endforeach()
foreach(src IN LISTS zenta_lang_files)
    get_filename_component(name ${src} NAME)
    set(out ${ZENTA_STAGE_DIR}/${name})
    add_custom_command(OUTPUT ${out} COMMAND ${CMAKE_COMMAND} -E copy ${src} ${out} DEPENDS ${src})
    list(APPEND zenta_staged ${out})
endforeach()
add_custom_target(zenta_stage ALL DEPENDS ${zenta_staged})
add_dependencies(ZentaPW zenta_stage)

# The empty vault: made by tools/zentavault, kept untouched in build/delivered (tests open copies of it)
# and copied into the program folder.
set(zenta_vault_made ${CMAKE_BINARY_DIR}/delivered/ZentaQVB.vdb)
add_custom_command(OUTPUT ${zenta_vault_made}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/delivered
                   COMMAND zentavault ${zenta_vault_made}
                   DEPENDS zentavault)
add_custom_command(OUTPUT ${ZENTA_STAGE_DIR}/ZentaQVB.vdb
                   COMMAND ${CMAKE_COMMAND} -E copy ${zenta_vault_made} ${ZENTA_STAGE_DIR}/ZentaQVB.vdb
                   DEPENDS ${zenta_vault_made})
add_custom_target(zenta_vault ALL DEPENDS ${ZENTA_STAGE_DIR}/ZentaQVB.vdb)
add_dependencies(ZentaPW zenta_vault)

# The quick-start documents and release histories (update/docs/*.html) as PDF files, and the program's
# icon, made by tools/zentadoc.
file(GLOB zenta_doc_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/update/docs/*.html)
set(zenta_doc_env ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0)
set(zenta_docs)
foreach(src IN LISTS zenta_doc_sources)
    get_filename_component(name ${src} NAME_WE)
    set(out ${ZENTA_STAGE_DIR}/${name}.pdf)
    add_custom_command(OUTPUT ${out} COMMAND ${zenta_doc_env} $<TARGET_FILE:zentadoc> pdf ${src} ${out}
                       DEPENDS ${src} zentadoc)
    list(APPEND zenta_docs ${out})
endforeach()
add_custom_command(OUTPUT ${ZENTA_STAGE_DIR}/ZentaQVB.ico
                   COMMAND ${zenta_doc_env} $<TARGET_FILE:zentadoc> icon ${ZENTA_STAGE_DIR}/ZentaQVB.ico
                   DEPENDS zentadoc)
list(APPEND zenta_docs ${ZENTA_STAGE_DIR}/ZentaQVB.ico)
add_custom_target(zenta_docs ALL DEPENDS ${zenta_docs})
add_dependencies(ZentaPW zenta_docs)
