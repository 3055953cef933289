-- Base data of the rules database (SQLite dialect, GO-separated batches).
-- Run after DBSchema.sql, in the same kind of transaction.

-- Success codes. Ids start at 2: the run-table saves treat 1 and empty
-- values as "keep the stored value", so 0 and 1 could never be stored.
-- Bands are half-open [lower_pct, upper_pct) and cover [0, 100] without a gap.
-- 5 "Cancelled" names the code of a cancelled or force-closed run; its band
-- [-1, -1) is empty, so no percentage ever selects it.
INSERT INTO job_success_codes (job_success_code_id, display_name, lower_pct, upper_pct) VALUES
    (2, 'Failed', 0, 50),
    (3, 'Partial Success', 50, 100),
    (4, 'Success', 100, 101),
    (5, 'Cancelled', -1, -1);
INSERT INTO task_success_codes (task_success_code_id, display_name, lower_pct, upper_pct) VALUES
    (2, 'Failed', 0, 50),
    (3, 'Partial Success', 50, 100),
    (4, 'Success', 100, 101),
    (5, 'Cancelled', -1, -1);
INSERT INTO doc_success_codes (doc_success_code_id, display_name, lower_pct, upper_pct) VALUES
    (2, 'Failed', 0, 50),
    (3, 'Partial Success', 50, 100),
    (4, 'Success', 100, 101);
INSERT INTO entity_success_codes (entity_success_code_id, display_name, lower_pct, upper_pct) VALUES
    (2, 'Failed', 0, 50),
    (3, 'Partial Success', 50, 100),
    (4, 'Success', 100, 101);
GO

-- Metadata columns: one definition per id the dataset dialog loads, each
-- bound to its run value by class_member_name. datatype_id is the field type
-- code of the value (200 text, 3 integer, 135 date-time); every metadata
-- column is written as text of column_length characters.
INSERT INTO custom_cols (custom_col_id, group_name, display_name, description, column_length,
                         column_name, datatype_id, default_value, class_member_name, default_order) VALUES
    (7,  'Package',  'Package Id',          'Id of the package whose run extracted the row.',             36,   'meta_job_id',              200, '', 'MetaJob.JobId',            NULL),
    (16, 'Package',  'Package Start Time',  'Start time of the package run that extracted the row.',      30,   'meta_job_start_time',      135, '', 'MetaJob.JobStartTime',     NULL),
    (14, 'Package',  'Package Name',        'Name of the package whose run extracted the row.',           50,   'meta_job_name',            200, '', 'MetaJob.JobName',          NULL),
    (18, 'Task',     'Task Id',             'Id of the task that extracted the row.',                     36,   'meta_task_id',             200, '', 'MetaTask.TaskId',          NULL),
    (12, 'Document', 'Datapage Name',       'Name of the datapage that extracted the row.',               50,   'meta_datapage_name',       200, '', 'MetaDoc.DataPageName',     NULL),
    (3,  'Document', 'Datapage Id',         'Id of the datapage that extracted the row.',                 36,   'meta_datapage_id',         200, '', 'MetaDoc.DataPageId',       NULL),
    (4,  'Dataset',  'Dataset Id',          'Id of the dataset the row belongs to.',                      36,   'meta_entity_id',           200, '', 'MetaEntity.EntityId',      NULL),
    (8,  'Dataset',  'Occurrence Count',    'How often the dataset occurs in the document.',              10,   'meta_occur_count',         3,   '', 'MetaEntity.OccurCount',    NULL),
    (13, 'Document', 'Document Id',         'Id of the document the row was extracted from.',             36,   'meta_doc_id',              200, '', 'MetaDoc.DocId',            2),
    (11, 'Document', 'Local Path',          'Path of the local copy of the document.',                    1024, 'meta_local_path',          200, '', 'MetaDoc.LocalPath',        NULL),
    (20, 'Document', 'Source Address',      'Address the document was read from.',                        2048, 'meta_source_uri',          200, '', 'MetaDoc.SourceUri',        1),
    (1,  'Document', 'Download Complete',   'When the download of the document finished.',                30,   'meta_download_complete',   135, '', 'MetaDoc.DownloadComplete', NULL),
    (9,  'Document', 'Extraction Start',    'When the extraction of the document started.',               30,   'meta_extraction_start',    135, '', 'MetaDoc.ExtractionStart',  NULL);
GO

-- Limits of the output-store providers.
INSERT INTO providers (provider_id, page_length, max_varchar_size, max_name_length) VALUES
    ('Default', 8060, 8000, 64),
    ('SQLOLEDB', 8060, 8000, 128),
    ('SQLOLEDB.1', 8060, 8000, 128),
    ('Microsoft.Jet.OLEDB.4.0', 4096, 255, 64),
    ('Microsoft.Jet.OLEDB.3.51', 4096, 255, 64),
    ('MSDASQL', 65535, 65535, 64),
    ('MSDASQL.1', 65535, 65535, 64),
    ('MySQLProv', 65535, 65535, 64),
    ('SQLite', 65536, 1000000000, 128);
GO

-- Highlighting rules of HTML sources, in step order.
INSERT INTO hiliters (highlight_id, doc_type, display_name, description, start_tag, end_tag,
                      include_tags, color, enabled, step) VALUES
    (1, 'HTML', 'Tags',     'HTML tags',                 '<',       '>',         1, 16711680, 1, 1),
    (2, 'HTML', 'Comments', 'HTML comments',             '<!--',    '-->',       1, 32768,    1, 2),
    (3, 'HTML', 'Scripts',  'Script blocks',             '<script', '</script>', 1, 128,      1, 3),
    (4, 'HTML', 'Styles',   'Style sheet blocks',        '<style',  '</style>',  1, 8388736,  1, 4),
    (5, 'HTML', 'Entities', 'Character entity references', '&',     ';',         1, 8421376,  1, 5);
GO

-- Default extension per resource type: exactly one row carries each flag.
INSERT INTO file_extensions (file_ext, http_default, file_system_default, ftp_default,
                             unknown_default, invalid_default) VALUES
    ('htm', 1, 1, 0, 1, 0),
    ('txt', 0, 0, 1, 0, 1),
    ('html', 0, 0, 0, 0, 0),
    ('xml', 0, 0, 0, 0, 0),
    ('pdf', 0, 0, 0, 0, 0),
    ('csv', 0, 0, 0, 0, 0),
    ('doc', 0, 0, 0, 0, 0),
    ('xls', 0, 0, 0, 0, 0),
    ('jpg', 0, 0, 0, 0, 0),
    ('gif', 0, 0, 0, 0, 0),
    ('png', 0, 0, 0, 0, 0),
    ('zip', 0, 0, 0, 0, 0);
GO

-- Extension written in an address -> extension the file is saved under.
-- Server-generated pages are saved as htm.
INSERT INTO file_ext_map (url_file_ext, save_as_file_ext) VALUES
    ('asp', 'htm'),
    ('aspx', 'htm'),
    ('php', 'htm'),
    ('jsp', 'htm'),
    ('cfm', 'htm'),
    ('cgi', 'htm'),
    ('pl', 'htm'),
    ('shtml', 'htm'),
    ('html', 'htm'),
    ('htm', 'htm'),
    ('txt', 'txt'),
    ('xml', 'xml'),
    ('pdf', 'pdf'),
    ('csv', 'csv'),
    ('doc', 'doc'),
    ('xls', 'xls');
GO

INSERT INTO mime_types (mime_type, file_ext) VALUES
    ('text/html', 'htm'),
    ('application/xhtml+xml', 'htm'),
    ('text/plain', 'txt'),
    ('text/xml', 'xml'),
    ('application/xml', 'xml'),
    ('application/pdf', 'pdf'),
    ('text/csv', 'csv'),
    ('application/msword', 'doc'),
    ('application/vnd.ms-excel', 'xls'),
    ('image/gif', 'gif'),
    ('image/jpeg', 'jpg'),
    ('image/png', 'png'),
    ('application/zip', 'zip');
GO

-- Options that hold from the first start. Options that depend on the data
-- root (folders, the data-shape connection string) are written by the
-- first-run set-up; "LogOnlyErrors" by the error module.
INSERT INTO settings (name, val, datatype) VALUES
    ('ShowDPagePropsWiz', 'True', 'bool'),
    ('ShowDSetPropsWiz', 'True', 'bool'),
    ('ShowFieldPropsWiz', 'True', 'bool'),
    ('LaunchDPageWizOnLoad', 'True', 'bool'),
    ('EnableWebErrorReporting', 'False', 'bool'),
    ('UseServerXML', 'False', 'bool'),
    ('InternetDefaultHomePage', 'about:blank', 'string'),
    ('AffiliateID', '', 'string');
GO
