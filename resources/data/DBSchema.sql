-- Tables, keys and indexes of the rules database.
-- SQLite dialect; batches are separated by lines holding only GO and run in
-- one transaction. Connection settings (foreign keys, journal mode) belong to
-- the connection, not to this script.
--
-- Conventions:
--   * Column types are declared so that readers can tell field kinds apart:
--     CHAR(n)/VARCHAR(n) text of n characters, TEXT long text, SMALLINT and
--     TINYINT 16-bit, INT/INTEGER 32-bit, REAL double, BIT Boolean (0/1),
--     DATETIME ISO text "yyyy-MM-dd HH:mm:ss".
--   * Names that people type and compare are COLLATE NOCASE; ids (GUID text)
--     compare exactly.
--   * Every table keeps its rowid, which is its insertion order.
--   * Key columns are NOT NULL; other columns are NOT NULL only where the
--     packages and their exchange format require a value.

-- Options, one row per name.
CREATE TABLE settings (
    name     VARCHAR(128) NOT NULL COLLATE NOCASE PRIMARY KEY,
    val      TEXT,
    datatype VARCHAR(10)
);
GO

-- Datapage definitions: datapages, their datasets (entities) and fields
-- (attributes). Deleting a datapage, dataset or field removes everything
-- that hangs on it: datasets, fields, metadata columns and design-time rows.
CREATE TABLE datapages (
    datapage_id   CHAR(36) NOT NULL PRIMARY KEY,
    display_name  VARCHAR(50) COLLATE NOCASE,
    description   VARCHAR(7380),
    db_name       VARCHAR(512),
    date_created  DATETIME,
    date_modified DATETIME
);
GO

-- parent_entity_id carries no reference: a parent may sit on another
-- datapage, and a dangling parent simply makes a root dataset.
CREATE TABLE entities (
    entity_id           CHAR(36) NOT NULL PRIMARY KEY,
    datapage_id         CHAR(36) REFERENCES datapages (datapage_id) ON DELETE CASCADE,
    entity_name         VARCHAR(50),
    description         VARCHAR(250),
    table_name          VARCHAR(256),
    pk_column_name      VARCHAR(128),
    db_conn_str         VARCHAR(1000),
    init_string         VARCHAR(2000),
    parent_entity_id    CHAR(36),
    child_order_on_page SMALLINT,
    is_pk_surrogate     BIT
);
CREATE INDEX IX_entities_datapage_id ON entities (datapage_id);
CREATE INDEX IX_entities_parent_entity_id ON entities (parent_entity_id);
GO

CREATE TABLE attributes (
    attribute_id CHAR(36) NOT NULL PRIMARY KEY,
    entity_id    CHAR(36) REFERENCES entities (entity_id) ON DELETE CASCADE,
    column_name  VARCHAR(250),
    start_tag    VARCHAR(2000),
    end_tag      VARCHAR(2000),
    step         SMALLINT,
    is_pk        BIT,
    column_type  VARCHAR(3000),
    column_size  INT,
    is_optional  BIT
);
CREATE INDEX IX_attributes_entity_id ON attributes (entity_id);
GO

-- Metadata columns assigned to a dataset; the rowid order is the order of
-- the dataset's extra output columns.
CREATE TABLE ent_custom_cols (
    ent_id        CHAR(36) NOT NULL REFERENCES entities (entity_id) ON DELETE CASCADE,
    custom_col_id INT NOT NULL,
    CONSTRAINT UQ_ent_custom_cols UNIQUE (ent_id, custom_col_id)
);
GO

-- Design-time measurements kept beside the definitions.
CREATE TABLE ui_datapages (
    datapage_id            CHAR(36) NOT NULL PRIMARY KEY
                           REFERENCES datapages (datapage_id) ON DELETE CASCADE,
    template_filename      VARCHAR(1024),
    template_path          VARCHAR(1024),
    template_url           VARCHAR(3000),
    calculate_object_names BIT
);
GO

CREATE TABLE ui_entities (
    entity_id          CHAR(36) NOT NULL PRIMARY KEY
                       REFERENCES entities (entity_id) ON DELETE CASCADE,
    "start"            INT,
    end_pos            INT,
    occur_count        INT,
    auto_calc_col_size BIT,
    SelStart           INT,
    SelLength          INT,
    SubSelStart        INT,
    SubSelLength       INT
);
GO

CREATE TABLE ui_attributes (
    attribute_id               CHAR(36) NOT NULL PRIMARY KEY
                               REFERENCES attributes (attribute_id) ON DELETE CASCADE,
    display_name               VARCHAR(256),
    description                VARCHAR(512),
    selection_start            INT,
    selection_length           INT,
    sample_attribute_start     INT,
    sample_attribute_length    INT,
    sub_selection_attrib_start INT,
    sample_attribute_text      VARCHAR(6000),
    start_tag_min_length       INT,
    end_tag_min_length         INT
);
GO

-- Highlighting rules of the source pane, applied in step order.
-- color is a COLORREF (0x00BBGGRR).
CREATE TABLE hiliters (
    highlight_id INTEGER NOT NULL PRIMARY KEY,
    doc_type     VARCHAR(50) COLLATE NOCASE,
    display_name VARCHAR(100),
    description  VARCHAR(512),
    start_tag    VARCHAR(255),
    end_tag      VARCHAR(255),
    include_tags BIT,
    color        INT,
    enabled      BIT,
    step         INT
);
GO

-- Limits of the output-store providers, by the name written after
-- "Provider=" (any case), plus the row "Default".
CREATE TABLE providers (
    provider_id      VARCHAR(64) NOT NULL COLLATE NOCASE PRIMARY KEY,
    page_length      INT,
    max_varchar_size INT,
    max_name_length  INT
);
GO

-- Packages (jobs), their tasks and the tasks' document sources. Deleting a
-- package or a task leaves its dependants; the package model removes them.
CREATE TABLE jobs (
    job_id        CHAR(36) NOT NULL PRIMARY KEY,
    job_name      VARCHAR(50) NOT NULL COLLATE NOCASE,
    description   VARCHAR(250),
    date_created  DATETIME,
    date_modified DATETIME
);
GO

CREATE TABLE tasks (
    task_id             CHAR(36) NOT NULL PRIMARY KEY,
    job_id              CHAR(36) NOT NULL,
    task_name           VARCHAR(50) NOT NULL,
    description         TEXT,
    datapage_id         CHAR(36),
    step                INT,
    source_type         TINYINT,
    throttle_wait_msecs INT
);
CREATE INDEX IX_tasks_job_id ON tasks (job_id);
CREATE INDEX IX_tasks_datapage_id ON tasks (datapage_id);
GO

CREATE TABLE task_doc_locations (
    doc_location_id CHAR(36) NOT NULL PRIMARY KEY,
    task_id         CHAR(36) NOT NULL,
    source_type     SMALLINT NOT NULL,
    source          TEXT NOT NULL,
    conn_str        TEXT,
    db_name         VARCHAR(128)
);
CREATE INDEX IX_task_doc_locations_task_id ON task_doc_locations (task_id);
GO

-- Success codes per level of a run. Bands are half-open [lower_pct,
-- upper_pct) and cover 0 to 100 without a gap; a row with an empty band
-- (such as 5 "Cancelled") is never selected by a percentage.
CREATE TABLE job_success_codes (
    job_success_code_id SMALLINT NOT NULL PRIMARY KEY,
    display_name        VARCHAR(50),
    lower_pct           REAL,
    upper_pct           REAL
);
GO

CREATE TABLE task_success_codes (
    task_success_code_id SMALLINT NOT NULL PRIMARY KEY,
    display_name         VARCHAR(50),
    lower_pct            REAL,
    upper_pct            REAL
);
GO

CREATE TABLE doc_success_codes (
    doc_success_code_id SMALLINT NOT NULL PRIMARY KEY,
    display_name        VARCHAR(50),
    lower_pct           REAL,
    upper_pct           REAL
);
GO

CREATE TABLE entity_success_codes (
    entity_success_code_id SMALLINT NOT NULL PRIMARY KEY,
    display_name           VARCHAR(50),
    lower_pct              REAL,
    upper_pct              REAL
);
GO

-- Run records: package runs, task runs, the documents of a task run and the
-- results of each dataset in a document.
CREATE TABLE job_instances (
    job_id              CHAR(36) NOT NULL,
    job_start_time      DATETIME NOT NULL,
    job_completion_time DATETIME,
    completion_code     INT,
    CONSTRAINT PK_job_instances PRIMARY KEY (job_id, job_start_time)
);
GO

CREATE TABLE task_instances (
    task_id              CHAR(36) NOT NULL,
    job_id               CHAR(36) NOT NULL,
    job_start_time       DATETIME NOT NULL,
    task_start_time      DATETIME,
    task_completion_time DATETIME,
    completion_code      INT,
    CONSTRAINT PK_task_instances PRIMARY KEY (task_id, job_id, job_start_time)
);
GO

CREATE TABLE task_instance_docs (
    doc_id                     CHAR(36) NOT NULL PRIMARY KEY,
    task_id                    CHAR(36),
    job_id                     CHAR(36),
    job_start_time             DATETIME,
    uri                        TEXT,
    temp_uri                   TEXT,
    copy_completion_code       TEXT,
    copy_completion_time       DATETIME,
    doc_start_time             DATETIME,
    doc_completion_time        DATETIME,
    copy_try_count             SMALLINT,
    extraction_completion_code SMALLINT,
    CONSTRAINT FK_task_instance_docs_task_instances
        FOREIGN KEY (task_id, job_id, job_start_time)
        REFERENCES task_instances (task_id, job_id, job_start_time)
);
CREATE INDEX IX_task_instance_docs_run ON task_instance_docs (job_id, task_id, job_start_time);
GO

CREATE TABLE task_inst_doc_results_by_ent (
    doc_id            CHAR(36) NOT NULL,
    entity_id         CHAR(36) NOT NULL,
    ent_occur_count   INT,
    ent_extract_count INT,
    avg_success_coeff REAL,
    success_code      SMALLINT,
    error_count       INT,
    avg_error_count   REAL,
    CONSTRAINT PK_task_inst_doc_results_by_ent PRIMARY KEY (doc_id, entity_id),
    CONSTRAINT FK_task_inst_doc_results_by_ent_task_instance_docs
        FOREIGN KEY (doc_id) REFERENCES task_instance_docs (doc_id),
    CONSTRAINT FK_task_inst_doc_results_by_ent_entity_success_codes
        FOREIGN KEY (success_code) REFERENCES entity_success_codes (entity_success_code_id)
        ON UPDATE CASCADE
);
GO

-- Metadata column definitions. default_order is set on the columns a new
-- dataset starts with, in that order.
CREATE TABLE custom_cols (
    custom_col_id     INT NOT NULL PRIMARY KEY,
    group_name        VARCHAR(50),
    display_name      VARCHAR(50),
    description       VARCHAR(250),
    column_length     INT,
    column_name       VARCHAR(128) CONSTRAINT UQ_custom_cols_column_name UNIQUE,
    datatype_id       INT,
    default_value     VARCHAR(255),
    class_member_name VARCHAR(128),
    default_order     INT
);
GO

-- File extensions of downloaded documents (without the leading dot).
CREATE TABLE file_ext_map (
    url_file_ext     VARCHAR(16) NOT NULL COLLATE NOCASE PRIMARY KEY,
    save_as_file_ext VARCHAR(16)
);
GO

CREATE TABLE file_extensions (
    file_ext            VARCHAR(16) NOT NULL COLLATE NOCASE PRIMARY KEY,
    http_default        BIT,
    file_system_default BIT,
    ftp_default         BIT,
    unknown_default     BIT,
    invalid_default     BIT
);
GO

CREATE TABLE mime_types (
    mime_type VARCHAR(255) NOT NULL COLLATE NOCASE PRIMARY KEY,
    file_ext  VARCHAR(16)
);
GO
