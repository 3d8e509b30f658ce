# Host libraries the attachments use; each module that needs one adds it here.
